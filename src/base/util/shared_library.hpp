#pragma once
// A shared library opened when a mode first needs it rather than at the program's start:
// the icons' SVG renderer and the updater's network, archive and signature libraries bring
// some fifty further libraries with them, whose loading every start would otherwise pay
// (about 40 ms before a render from the command line begins). Opened libraries stay open
// for the rest of the process.
//
//   struct Api { decltype(&::zlibVersion) version; };
//   Result<Api> api = SharedLibrary::load<Api>("libz.so.1", [](Api& a, SharedLibrary::Binder& bind) {
//     bind(a.version, "zlibVersion");
//   });
#include <string>
#include <utility>

#include "util/result.hpp"

namespace talvane {

class SharedLibrary {
 public:
  // The library of that soname, or what the loader said when it could not be opened.
  static Result<SharedLibrary> open(const char* soname);

  // Binds function pointers to the library's functions by name; status() names the first
  // the library lacks.
  class Binder {
   public:
    explicit Binder(const SharedLibrary& library) : library_(library) {}
    template <class Fn>
    void operator()(Fn*& into, const char* name) {
      into = reinterpret_cast<Fn*>(library_.symbol(name));
      if (into == nullptr && missing_.empty()) missing_ = name;
    }
    Status status() const;

   private:
    const SharedLibrary& library_;
    std::string missing_;
  };

  // The functions `bind_all` binds into an `Api` from the library of that soname, or why
  // the library cannot be opened or which function it lacks.
  template <class Api, class BindAll>
  static Result<Api> load(const char* soname, BindAll&& bind_all) {
    auto library = open(soname);
    if (!library) return fail(library.error());
    Api api{};
    Binder bind(*library);
    std::forward<BindAll>(bind_all)(api, bind);
    if (Status bound = bind.status(); !bound) return fail(bound.error());
    return api;
  }

  const std::string& soname() const { return soname_; }

 private:
  SharedLibrary(void* handle, std::string soname) : handle_(handle), soname_(std::move(soname)) {}
  void* symbol(const char* name) const;

  void* handle_;
  std::string soname_;
};

}  // namespace talvane
