#pragma once
// Loads the evaluation plug-in with dlopen and calls its exports in the order the plug-in
// expects: Init, RegisterCallBack, any number of Func, Uninit.

#include <cstdint>
#include <string>

#include "core/contract/host_callbacks.h"

namespace kvt::hostapp {

class PluginLoader {
public:
    PluginLoader() = default;
    ~PluginLoader();  // calls Uninit when needed and unloads
    PluginLoader(const PluginLoader&) = delete;
    PluginLoader& operator=(const PluginLoader&) = delete;

    // Loads the library and finds its five functions; false with error() set otherwise.
    bool load(const std::string& path);
    const std::string& error() const { return m_error; }
    bool loaded() const { return m_handle != nullptr; }

    // Init with the three directories (each ending with a separator) and the formula library's
    // 32-bit handle, then registers the callbacks.
    bool start(const std::string& homeDir, const std::string& userDir, const std::string& spareDir,
               std::int32_t calcHandle, HostDataCallbackFn data, HostServiceCallbackFn service,
               HostDialogCallbackFn dialog);
    // Opens tool 11, 12 (for an instrument) or 13; the plug-in's answer.
    std::int32_t func(std::uint16_t market, const std::string& code, const std::string& gbkName,
                      std::uint32_t function);
    // The account-record query, for completeness of the host side.
    std::int32_t dataQuery(std::int32_t kind, std::int32_t id, std::uint32_t* size);
    // A job's account record (196 bytes into record) through the same export; false when the
    // plug-in has none for the id. Safe on any thread while the plug-in is started.
    bool accountRecord(std::int32_t id, std::uint8_t* record);
    // Uninit, once.
    void stop();
    void unload();

private:
    using InitFn = std::int32_t (*)(const char*, const char*, const char*, std::int32_t);
    using RegisterFn = void (*)(HostDataCallbackFn, HostServiceCallbackFn, HostDialogCallbackFn);
    using FuncFn = std::int32_t (*)(std::uint16_t, const char*, const char*, std::uint32_t);
    using DataFn = std::int32_t (*)(std::int32_t, std::int32_t, void*, void*, void*,
                                    std::uint32_t*);
    using UninitFn = void (*)();

    void* m_handle = nullptr;
    InitFn m_init = nullptr;
    RegisterFn m_register = nullptr;
    FuncFn m_func = nullptr;
    DataFn m_data = nullptr;
    UninitFn m_uninit = nullptr;
    bool m_started = false;
    std::string m_error;
};

}  // namespace kvt::hostapp
