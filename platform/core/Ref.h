#pragma once

#include <cassert>
#include <cstddef>
#include <utility>

namespace platform {

// Intrusive reference count shared by every engine object (nodes, actions, requests, ...).
// A new object starts with a count of 0; the first RefPtr that takes it raises it to 1. The
// object deletes itself when the last reference is released.
class Ref {
  public:
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;

    void retain() { ++m_refCount; }
    void release() {
        assert(m_refCount > 0 && "release() without a matching retain()");
        if (--m_refCount == 0) delete this;
    }
    // Readable so that a holder can tell whether it keeps the only reference left (the HTTP
    // reply rule: a screen whose count is 1 has been closed and only the request holds it).
    unsigned getReferenceCount() const { return m_refCount; }

  protected:
    Ref() = default;
    virtual ~Ref() = default;

  private:
    unsigned m_refCount = 0;
};

// Owning smart pointer for Ref objects. Copying retains, destruction releases.
template <class T> class RefPtr {
  public:
    RefPtr() = default;
    RefPtr(std::nullptr_t) {}
    RefPtr(T* p) : m_ptr(p) {
        if (m_ptr) m_ptr->retain();
    }
    RefPtr(const RefPtr& o) : RefPtr(o.m_ptr) {}
    RefPtr(RefPtr&& o) noexcept : m_ptr(std::exchange(o.m_ptr, nullptr)) {}
    template <class U> RefPtr(const RefPtr<U>& o) : RefPtr(static_cast<T*>(o.get())) {}
    template <class U> RefPtr(RefPtr<U>&& o) noexcept : m_ptr(static_cast<T*>(o.detach())) {}
    ~RefPtr() {
        if (m_ptr) m_ptr->release();
    }

    RefPtr& operator=(RefPtr o) noexcept {
        std::swap(m_ptr, o.m_ptr);
        return *this;
    }

    T* get() const { return m_ptr; }
    T* operator->() const { return m_ptr; }
    T& operator*() const { return *m_ptr; }
    explicit operator bool() const { return m_ptr != nullptr; }
    void reset() { RefPtr().swap(*this); }
    void swap(RefPtr& o) noexcept { std::swap(m_ptr, o.m_ptr); }
    // Gives up ownership without releasing; used by the converting move constructor.
    T* detach() { return std::exchange(m_ptr, nullptr); }

    friend bool operator==(const RefPtr& a, const RefPtr& b) { return a.m_ptr == b.m_ptr; }
    friend bool operator==(const RefPtr& a, const T* b) { return a.m_ptr == b; }
    friend bool operator==(const RefPtr& a, std::nullptr_t) { return a.m_ptr == nullptr; }

  private:
    T* m_ptr = nullptr;
};

template <class T, class... Args> RefPtr<T> makeRef(Args&&... args) {
    return RefPtr<T>(new T(std::forward<Args>(args)...));
}

} // namespace platform
