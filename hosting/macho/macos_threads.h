#pragma once
// macOS pthread objects on glibc. A macOS mutex, once or condition object
// starts with a signature word that its static initializer sets
// (PTHREAD_MUTEX_INITIALIZER and so on: the rest is zero), and the objects
// are larger than or laid out unlike glibc's; handed raw to glibc, a once
// object reads as already done. Each is translated here:
//  - mutex (64 bytes): a glibc mutex lives in place behind the signature;
//  - once (16 bytes): a glibc once word lives in place behind the signature;
//  - condition (48 bytes, too small for glibc's behind the signature): a
//    glibc condition is made on first use and its address kept in place.
// Only statically initialized objects are accepted (the image calls no
// pthread_*_init); anything else ends the process with a message.
// Thread keys are macOS's unsigned long, glibc's unsigned int.

#include <pthread.h>

namespace mavrel::macho::threads {

struct MacMutex {
    long signature;
    unsigned char opaque[56];
};
struct MacOnce {
    long signature;
    unsigned char opaque[8];
};
struct MacCondition {
    long signature;
    unsigned char opaque[40];
};
static_assert(sizeof(MacMutex) == 64 && sizeof(MacOnce) == 16 && sizeof(MacCondition) == 48,
              "macOS x86-64 pthread object sizes");
using MacKey = unsigned long;

int mutexLock(MacMutex* mutex);
int mutexUnlock(MacMutex* mutex);
int mutexDestroy(MacMutex* mutex);
int once(MacOnce* control, void (*routine)());
int conditionWait(MacCondition* condition, MacMutex* mutex);
int conditionBroadcast(MacCondition* condition);
int keyCreate(MacKey* key, void (*destructor)(void*));
void* getSpecific(MacKey key);
int setSpecific(MacKey key, const void* value);
void* self();
unsigned machThread(void* thread);

}  // namespace mavrel::macho::threads
