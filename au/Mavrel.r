/*
 * Component Manager registration of the Mavrel effect, compiled by Rez into
 * the bundle's Resources/Mavrel.rsrc. It describes an effect component
 * ('aufx') and names MavrelEntry as the x86-64 entry point.
 * Type, subtype and manufacturer: 'aufx' / 'kzdw' / 'Qrlx'.
 */
#include <CoreServices/CoreServices.r>

#define kMavrelResID         1000
#define kMavrelType          'aufx'
#define kMavrelSubtype       'kzdw'
#define kMavrelManufacturer  'Qrlx'
#define kMavrelVersion       0x00010000

/* The entry point, by name, for the 'thng' platform entry below. */
type 'dlle' {
    cstring;
};

#ifndef cmpThreadSafeOnMac
#define cmpThreadSafeOnMac 0x10000000
#endif

resource 'STR ' (kMavrelResID, purgeable) {
    "quorlix: Mavrel"
};

resource 'STR ' (kMavrelResID + 1, purgeable) {
    "Mavrel, a one-control stereo effect"
};

resource 'dlle' (kMavrelResID) {
    "MavrelEntry"
};

resource 'thng' (kMavrelResID, "Mavrel") {
    kMavrelType,
    kMavrelSubtype,
    kMavrelManufacturer,
    0, 0, 0, 0,                     /* no 68K code */
    'STR ', kMavrelResID,           /* name */
    'STR ', kMavrelResID + 1,       /* information */
    0, 0,                           /* no icon */
    kMavrelVersion,
    componentHasMultiplePlatforms | componentDoAutoVersion,
    0,
    {
        cmpThreadSafeOnMac, 'dlle', kMavrelResID, platformX86_64NativeEntryPoint
    }
};
