// Callbacks of the interface toolkit: the base class of every object that receives callbacks and
// the {object, function} pair that timers, controls and the pointer capture store. With an object
// the function is called as that object's method; without one a plain function is called with the
// same arguments; an empty pair calls nothing. A call never lets an exception out: the event turn
// and the timer pass that make the calls are C-style loops with no unwinding of their own, so a
// throwing callback is logged and the turn goes on. No state; header only.
#pragma once

#include <cstring>
#include <exception>
#include <type_traits>

#include "core/errors.h"

class CCallbackRecepteur {
  public:
    virtual ~CCallbackRecepteur() = default;
};

// What the pair keeps of its function: a member function pointer or a plain function pointer,
// copied in bytes so that one pair type holds methods of any receiver class.
struct CallbackStorage {
    alignas(void *) unsigned char bytes[2 * sizeof(void *)];
};

inline void callback_report_exception(const char *what) { error_log_printf("A callback failed: %s", what); }

template <typename... Args> class CallbackPair {
  public:
    using Invoke = void (*)(const CallbackPair &, Args...);

    CCallbackRecepteur *object = nullptr;
    Invoke invoke = nullptr; // the function half: calls the stored method or plain function
    CallbackStorage function{};

    bool empty() const { return object == nullptr && invoke == nullptr; }

    void operator()(Args... args) const noexcept {
        if (!invoke)
            return;
        try {
            invoke(*this, args...);
        } catch (const std::exception &e) {
            callback_report_exception(e.what());
        } catch (...) {
            callback_report_exception("unknown exception");
        }
    }
};

template <typename Pointer> CallbackStorage callback_store(Pointer pointer) {
    static_assert(sizeof(Pointer) <= sizeof(CallbackStorage::bytes), "function pointer too large");
    CallbackStorage storage{};
    std::memcpy(storage.bytes, &pointer, sizeof pointer);
    return storage;
}

template <typename Pointer> Pointer callback_load(const CallbackStorage &storage) {
    Pointer pointer;
    std::memcpy(&pointer, storage.bytes, sizeof pointer);
    return pointer;
}

// A pair that calls object->method(args...); with a null object it calls nothing. The receiver
// may be of a class derived from the one that declares the method.
template <typename Class, typename Method, typename... Args>
CallbackPair<Args...> callback_method_pair(Class *object, Method method) {
    static_assert(std::is_base_of_v<CCallbackRecepteur, Class>,
                  "callback receivers derive from CCallbackRecepteur");
    CallbackPair<Args...> pair;
    pair.object = object;
    pair.function = callback_store(method);
    pair.invoke = [](const CallbackPair<Args...> &self, Args... args) {
        if (!self.object)
            return;
        Method m = callback_load<Method>(self.function);
        (static_cast<Class *>(self.object)->*m)(args...);
    };
    return pair;
}

template <typename Object, typename Class, typename R, typename... Args>
CallbackPair<Args...> callback_method(Object *object, R (Class::*method)(Args...)) {
    return callback_method_pair<Class, R (Class::*)(Args...), Args...>(static_cast<Class *>(object), method);
}

template <typename Object, typename Class, typename R, typename... Args>
CallbackPair<Args...> callback_method(Object *object, R (Class::*method)(Args...) const) {
    return callback_method_pair<Class, R (Class::*)(Args...) const, Args...>(static_cast<Class *>(object),
                                                                             method);
}

// A pair without an object that calls function(args...); a null function gives the empty pair.
template <typename R, typename... Args> CallbackPair<Args...> callback_plain(R (*function)(Args...)) {
    CallbackPair<Args...> pair;
    if (!function)
        return pair;
    pair.function = callback_store(function);
    pair.invoke = [](const CallbackPair<Args...> &self, Args... args) {
        callback_load<R (*)(Args...)>(self.function)(args...);
    };
    return pair;
}
