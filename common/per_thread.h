#pragma once
// One object of type T per thread and per Tag, made on the thread's first use and destroyed
// when the thread ends: a buffer or a codec that each worker thread reuses.
//   std::vector<int>& row = per_thread<std::vector<int>, struct DistanceRow>();
// A thread_local object with a destructor registers that destructor on its first use, and the
// C library ends the process outright when it has no memory for that. Here the object is
// reached through a thread_local pointer, which needs no destructor, and destroyed through a
// thread-specific key, which reports a lack of memory: so memory that runs out on a first use
// throws std::bad_alloc, as any allocation does.
#include <memory>
#include <new>

#include <pthread.h>

namespace per_thread_detail {

template <typename T>
void destroy(void* object)
{
    delete static_cast<T*>(object);
}

// The key whose value each thread's end destroys; made on the first use of any thread.
template <typename T, typename Tag>
pthread_key_t key()
{
    static const pthread_key_t made = [] {
        pthread_key_t created{};
        if (pthread_key_create(&created, destroy<T>) != 0)
            throw std::bad_alloc();
        return created;
    }();
    return made;
}

template <typename T, typename Tag>
T* make()
{
    auto object = std::make_unique<T>();
    if (pthread_setspecific(key<T, Tag>(), object.get()) != 0)
        throw std::bad_alloc();
    return object.release();
}

} // namespace per_thread_detail

template <typename T, typename Tag>
T& per_thread()
{
    thread_local T* object = nullptr;
    if (object == nullptr) [[unlikely]]
        object = per_thread_detail::make<T, Tag>();
    return *object;
}
