/*
 * Translates error numbers between macOS and Linux in both directions, passing through those the
 * two systems share and searching one table for the rest. The thread wrappers hand their pthread
 * results straight to macosErrno, so 0 must come back as 0.
 */
#include <cerrno>
#include <iterator>

#include "platform.h"

namespace mavrel::macho {

namespace {

// macOS numbers beside Linux's where they differ: 11 and everything from 35
// up (macOS 11 is EDEADLK, Linux's EAGAIN); the other numbers below 35 agree.
struct ErrnoPair {
    int macos;
    int linux;
};
constexpr ErrnoPair kErrnos[] = {
    {11, EDEADLK},         {35, EAGAIN},       {36, EINPROGRESS},      {37, EALREADY},     {38, ENOTSOCK},
    {39, EDESTADDRREQ},    {40, EMSGSIZE},     {41, EPROTOTYPE},       {42, ENOPROTOOPT},  {43, EPROTONOSUPPORT},
    {44, ESOCKTNOSUPPORT}, {45, ENOTSUP},      {46, EPFNOSUPPORT},     {47, EAFNOSUPPORT}, {48, EADDRINUSE},
    {49, EADDRNOTAVAIL},   {50, ENETDOWN},     {51, ENETUNREACH},      {52, ENETRESET},    {53, ECONNABORTED},
    {54, ECONNRESET},      {55, ENOBUFS},      {56, EISCONN},          {57, ENOTCONN},     {58, ESHUTDOWN},
    {59, ETOOMANYREFS},    {60, ETIMEDOUT},    {61, ECONNREFUSED},     {62, ELOOP},        {63, ENAMETOOLONG},
    {64, EHOSTDOWN},       {65, EHOSTUNREACH}, {66, ENOTEMPTY},        {68, EUSERS},       {69, EDQUOT},
    {70, ESTALE},          {71, EREMOTE},      {77, ENOLCK},           {78, ENOSYS},       {84, EOVERFLOW},
    {89, ECANCELED},       {90, EIDRM},        {91, ENOMSG},           {92, EILSEQ},       {94, EBADMSG},
    {95, EMULTIHOP},       {96, ENODATA},      {97, ENOLINK},          {98, ENOSR},        {99, ENOSTR},
    {100, EPROTO},         {101, ETIME},       {104, ENOTRECOVERABLE}, {105, EOWNERDEAD},
};
constexpr int kSharedBelow = 35;
constexpr int kNotShared = 11;

// Holds for a number from either system, so both directions can test with it before searching the
// table.
bool shared(int number) { return number < kSharedBelow && number != kNotShared; }

}  // namespace

// Linux's EAGAIN is 11, which is not shared, so the table turns it into 35; EDEADLK, 35 on Linux,
// becomes 11.
int macosErrno(int linux) {
    if (shared(linux)) return linux;
    for (const ErrnoPair& pair : kErrnos) {
        if (pair.linux == linux) return pair.macos;
    }
    // An unlisted Linux number still has to be reported as a failure, so it becomes EIO, which is
    // 5 on both systems.
    return EIO;
}

int linuxErrno(int macos) {
    if (shared(macos)) return macos;
    // Linux gives both names the value 95, so 102 does not survive a round trip: macosErrno turns
    // 95 into 45.
    if (macos == 102) return EOPNOTSUPP;  // macOS keeps ENOTSUP and EOPNOTSUPP apart
    for (const ErrnoPair& pair : kErrnos) {
        if (pair.macos == macos) return pair.linux;
    }
    return EINVAL;
}

}  // namespace mavrel::macho
