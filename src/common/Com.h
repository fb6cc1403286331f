// COM for the engine's few shell and codec objects: an owning interface
// pointer and a scope that initialises COM on the calling thread (an
// initialisation already in force wins; the scope then undoes nothing).
#pragma once

#include <objbase.h>

namespace qv {

template <typename T>
class ComPtr {
public:
  ComPtr() = default;
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ~ComPtr() {
    if (p) p->Release();
  }
  T** put() { return &p; }
  T* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }

  T* p = nullptr;
};

struct ComScope {
  explicit ComScope(DWORD flags = COINIT_APARTMENTTHREADED) : hr(CoInitializeEx(nullptr, flags)) {}
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  ~ComScope() {
    if (SUCCEEDED(hr)) CoUninitialize();
  }

  HRESULT hr;
};

}  // namespace qv
