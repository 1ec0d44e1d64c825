#include "host/app/plugin_loader.h"

#include <dlfcn.h>

#include <cstring>

namespace kvt::hostapp {

PluginLoader::~PluginLoader() {
    unload();
}

bool PluginLoader::load(const std::string& path) {
    unload();
    // RTLD_NOW makes an unresolved symbol fail here, with a message, and not in the middle of a
    // later call; RTLD_LOCAL keeps the plug-in's symbols out of libraries loaded afterwards.
    m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        const char* e = dlerror();
        m_error = "cannot load the plug-in " + path + ": " + (e ? e : "unknown error");
        return false;
    }
    m_init = reinterpret_cast<InitFn>(dlsym(m_handle, "KvtEval_Init"));
    m_register = reinterpret_cast<RegisterFn>(dlsym(m_handle, "KvtEval_RegisterCallBack"));
    m_func = reinterpret_cast<FuncFn>(dlsym(m_handle, "KvtEval_Func"));
    m_data = reinterpret_cast<DataFn>(dlsym(m_handle, "KvtEval_Data"));
    m_uninit = reinterpret_cast<UninitFn>(dlsym(m_handle, "KvtEval_Uninit"));
    if (!m_init || !m_register || !m_func || !m_data || !m_uninit) {
        m_error = path + " is not the evaluation plug-in: a KvtEval_ function is missing";
        dlclose(m_handle);
        m_handle = nullptr;
        return false;
    }
    return true;
}

bool PluginLoader::start(const std::string& homeDir, const std::string& userDir,
                         const std::string& spareDir, std::int32_t calcHandle,
                         HostDataCallbackFn data, HostServiceCallbackFn service,
                         HostDialogCallbackFn dialog) {
    if (!m_handle) return false;
    if (m_init(homeDir.c_str(), userDir.c_str(), spareDir.c_str(), calcHandle) != 1) {
        m_error = "the plug-in refused to start";
        return false;
    }
    m_register(data, service, dialog);
    m_started = true;
    return true;
}

std::int32_t PluginLoader::func(std::uint16_t market, const std::string& code,
                                const std::string& gbkName, std::uint32_t function) {
    if (!m_started) return 0;
    // The plug-in reads 22 bytes of code and 44 of name; give it whole fields.
    char codeField[23] = {};
    char nameField[45] = {};
    // strncpy pads a short text with zeros and cuts a long one at 22 bytes; the zeroed 23rd byte
    // then still ends it.
    std::strncpy(codeField, code.c_str(), 22);
    std::strncpy(nameField, gbkName.c_str(), 44);
    return m_func(market, codeField, nameField, function);
}

std::int32_t PluginLoader::dataQuery(std::int32_t kind, std::int32_t id, std::uint32_t* size) {
    return m_started ? m_data(kind, id, nullptr, nullptr, nullptr, size) : 0;
}

bool PluginLoader::accountRecord(std::int32_t id, std::uint8_t* record) {
    std::uint32_t size = 0;
    return m_started && m_data(1, id, record, nullptr, nullptr, &size) == 1 && size == 196;
}

void PluginLoader::stop() {
    if (m_started) m_uninit();
    m_started = false;
}

void PluginLoader::unload() {
    // Uninit is code in the library, so it has to run before dlclose unmaps it.
    stop();
    if (m_handle) dlclose(m_handle);
    m_handle = nullptr;
}

}  // namespace kvt::hostapp
