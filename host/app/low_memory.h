#pragma once
// The plug-in receives the formula library object as a signed 32-bit value and widens it with
// its sign, so the object must live at an address below 2 GiB. This places one object there.

#include <cstddef>
#include <new>
#include <utility>

namespace kvt::hostapp {

// Memory below 2 GiB, or null when none can be had.
void* allocateLow(std::size_t size);
void freeLow(void* p, std::size_t size);

template <typename T>
class LowObject {
public:
    template <typename... Args>
    explicit LowObject(Args&&... args) {
        void* p = allocateLow(sizeof(T));
        if (p) m_object = new (p) T(std::forward<Args>(args)...);
    }
    ~LowObject() {
        if (m_object) {
            m_object->~T();
            freeLow(m_object, sizeof(T));
        }
    }
    LowObject(const LowObject&) = delete;
    LowObject& operator=(const LowObject&) = delete;

    T* get() const { return m_object; }
    T* operator->() const { return m_object; }
    // The address as the 32-bit handle the plug-in takes.
    int handle() const { return static_cast<int>(reinterpret_cast<std::ptrdiff_t>(m_object)); }

private:
    T* m_object = nullptr;
};

}  // namespace kvt::hostapp
