// The processes whose parent is this test process, read from /proc: the
// programs a runner started and, once the runner made itself a child
// subreaper (prctl PR_SET_CHILD_SUBREAPER), the orphans those programs left
// (a daemon that detached, a forked child that outlived its parent).
#pragma once

#include <sys/types.h>

#include <vector>

namespace scn::test {

// Zombies included: a child that ended but was not reaped is still listed.
std::vector<pid_t> ownChildren();

}  // namespace scn::test
