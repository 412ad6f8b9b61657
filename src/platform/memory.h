#pragma once

namespace platform {

// Keeps the memory of a program that reads on several threads from growing with their
// number: the allocator gives blocks of a megabyte and more back to the system as soon as
// they are freed (rather than keeping them, as it does more and more after big blocks were
// freed), and the threads share a few pools of memory instead of one each. Called before the
// threads start.
void LimitMemoryOfThreads();

}  // namespace platform
