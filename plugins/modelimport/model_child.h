// Runs the model reader process (model_reader.cpp) for one model and collects its stream: the
// import plug (modelimport.cpp) calls it from its run, on the interface thread, one model at a
// time. The reader is started with posix_spawn (no shell, a fixed argument list), its standard
// input and error on /dev/null, its output on a pipe and no other descriptor of the program; it
// runs under an address-space and processor-time limit and a wall-clock bound that grows with
// the file's size. While it runs, keep_alive is called about ten times a second; a false answer
// stops it. Every road ends with the child reaped. No state of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct ChildLimits {
    std::uint64_t address_space; // bytes; 0 for none
    std::uint64_t cpu_seconds;   // 0 for none
    std::int64_t wall_ms;        // the whole run, from the start
};

// The limits for a model file of the given size: three quarters of the physical memory, at
// most 16 GiB; and processor and wall-clock time of a minute plus a minute for each 16 MiB.
ChildLimits model_child_limits(std::uint64_t file_bytes);

struct ChildOutcome {
    bool ok = false;                 // the reader exited 0: bytes hold its whole output
    std::vector<std::uint8_t> bytes; // what it wrote
    std::string cause;               // otherwise: "stopped", "out of memory", "crashed (signal 11)", ...
};

// Runs reader with argv {reader, kind, path, limits} and collects its output.
ChildOutcome model_child_run(const std::string &reader, const std::string &kind, const std::string &path,
                             const ChildLimits &limits, const std::function<bool()> &keep_alive);
