// Suppressions for the sanitizers, for what they report inside oneTBB.

// oneTBB is installed without ThreadSanitizer instrumentation, so TSan cannot
// see how its scheduler hands tasks, and the delegates of
// `task_arena::execute`, from one thread to another, nor when a wait for
// them ends: every access made inside a TBB task looks unordered with the
// accesses of the thread that spawned it. Races with a TBB frame on either
// stack are therefore suppressed. The concurrency tests drive their threads
// with `std::thread`, so that the locking of the cache and the task mutex
// between those threads is still checked.

#if defined( __SANITIZE_THREAD__ )

extern "C" const char *__tsan_default_suppressions()
{
	return
		"race:libtbb.so\n"
		"race:libtbbmalloc.so\n"
		"called_from_lib:libtbb.so\n"
		"called_from_lib:libtbbmalloc.so\n"
		"mutex:libtbb.so\n"
		// tbbmalloc unlocks a mutex of its own at exit after destroying it.
		"mutex:libtbbmalloc.so\n"
		"mutex:__run_exit_handlers\n"
	;
}

#endif

#if defined( __SANITIZE_ADDRESS__ )

// oneTBB keeps an arena observer's proxy alive while a thread that passed
// through the arena still refers to it, and does not free it when that
// thread ends first: a leak inside TBB, of one small proxy per such arena.
extern "C" const char *__lsan_default_suppressions()
{
	return "leak:tbb::detail::r1::observe\n";
}

#endif
