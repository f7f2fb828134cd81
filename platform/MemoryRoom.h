// Room left in the process's address space. Under a limit of it ("ulimit
// -v", RLIMIT_AS) a thread that a library starts may find no room for its
// stack or its first allocations, and some libraries do not survive that:
// Qt's global pool corrupts its own state when an allocation of its fails
// as it starts a thread, and the new thread ends the process when it
// cannot make its event loop. Work that such a thread would only share is
// then better done by the thread that has it.
#pragma once

#include <cstddef>

// Whether bytes more of the address space could be mapped now: always
// true without a limit; under one, a mapping of that size is made and
// undone. Other threads may take the room a moment later: this is a look,
// not a reservation.
bool addressSpaceHasRoom(std::size_t bytes);

// The room a thread of a library is started with: its stack (the limit of
// "ulimit -s", as the system gives new threads) and 32 MiB for what the
// library and the thread allocate first.
std::size_t threadStartRoom();
