#pragma once
// The plug-in's exported functions, called by the host on its user-interface thread
// (KvtEval_Data on any thread). Nothing throws out of them.

#include <cstdint>

#include "core/contract/host_callbacks.h"

#define KVT_EXPORT extern "C" __attribute__((visibility("default")))

// Keeps the three paths and the formula library object (a signed 32-bit handle). Returns 1.
KVT_EXPORT std::int32_t KvtEval_Init(const char* home, const char* user, const char* spare,
                                     std::int32_t calcHandle);
// Stores the callbacks, replacing earlier ones; creates the engine on first registration.
KVT_EXPORT void KvtEval_RegisterCallBack(kvt::HostDataCallbackFn data,
                                         kvt::HostServiceCallbackFn service,
                                         kvt::HostDialogCallbackFn dialog);
// Opens a tool: 11 the evaluation window, 12 the indicator explorer for the instrument, 13 the
// extended data manager. Returns 1 when a window was shown, 0 otherwise.
KVT_EXPORT std::int32_t KvtEval_Func(std::uint16_t market, const char* code, const char* name,
                                     std::uint32_t function);
// The host's existence query about tradable-formula account records; kind 1 with a buffer of
// 196 bytes in the first unused argument also copies the account record into it.
KVT_EXPORT std::int32_t KvtEval_Data(std::int32_t kind, std::int32_t id, void* buffer,
                                     void* unused2, void* unused3, std::uint32_t* size);
// Destroys the windows, the scheme record and the engine.
KVT_EXPORT void KvtEval_Uninit();
