/*
 * Keeps the mutex for opening components and maps a caught exception to a status.
 */
#include "ComponentBase.h"

std::mutex& ComponentInitLocker::Mutex() {
    static std::mutex mutex;
    return mutex;
}

OSStatus ComponentStatusOfCurrentException() noexcept {
    try {
        // With no exception in flight, this rethrow ends in std::terminate.
        throw;
    } catch (const std::bad_alloc&) {
        return memFullErr;
    } catch (SInt32 status) {
        return status;
    } catch (SInt16 status) {
        return status;
    } catch (...) {
        return -1;
    }
}
