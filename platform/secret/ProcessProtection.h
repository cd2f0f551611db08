#pragma once
// Keeps the passwords a running process holds away from others: the process
// writes no core dump, and other processes of the same user can neither
// attach to it with ptrace nor read its memory through /proc (the kernel
// gives /proc/<pid>/mem and its siblings to root once the process is not
// dumpable), as password managers do.
//
// Called once, first thing in the program, on the main thread. Test
// programs do not call it, so debuggers keep working on them.

// Makes the process not dumpable (prctl PR_SET_DUMPABLE 0) and sets its
// core file size limit to zero. Raises Exception when the system refuses.
void MakeProcessUndumpable();
