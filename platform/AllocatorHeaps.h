// The C library's heaps within a limited address space. glibc gives a thread
// that allocates while another one does a heap of its own, and reserves 64
// MB of address space for each (up to eight per core). Under a limit of a
// few hundred megabytes (ulimit -v) those reservations alone use it up: a
// picture, a thread's stack or the display's shared image then cannot be
// had, although the memory is there. One heap shared by every thread leaves
// the address space to what the program asks for.
#pragma once

// Whether the process's address space is limited (RLIMIT_AS).
bool addressSpaceLimited();

// When the address space is limited, makes every thread allocate from one
// heap; must be called before a second thread allocates. Whether it did.
bool shareOneHeapWhenAddressSpaceLimited();
