// Structural bounds of property lists, checked before libplist sees the bytes.
//
// libplist 2.2 recurses over nesting (its binary parser, its writers and
// plist_free), and a binary list whose containers are referenced more than
// once is expanded into a fresh copy per reference. So a list is handed to
// libplist only when these cheap scans, which never recurse, accept it:
//   - XML: element nesting is counted on the raw bytes (comments, processing
//     instructions and CDATA skipped); "array" and "dict" elements nest at most
//     `maxDepth` deep and all elements at most `maxDepth` + 2 (the "plist"
//     element and a scalar). A DOCTYPE with an internal subset and a '<' inside
//     a tag are refused: no writer of ours makes them, and refusing them keeps
//     this count equal to the parser's. So is a NUL byte, which XML forbids.
//   - Binary: header, trailer and offset table are checked, then the object
//     graph is walked from the top object with an explicit stack: every
//     object lies inside the object area with a known marker and a length
//     that fits, every reference is in range, a dictionary's keys are strings
//     without a NUL character (libplist asserts on such a key when a dictionary
//     is walked),
//     no container is reached twice (which rules out cycles and exponential
//     copies; no writer shares containers), containers nest at most `maxDepth`
//     deep, libplist would make at most `maxNodes` nodes, and the scalar bytes
//     it would copy stay within a budget linear in the input.
// A list that fails reads as damaged, like any other damaged list.
#pragma once

#include <plist/plist.h>

#include <cstddef>
#include <cstdint>

namespace kr::plist {

// Deepest nesting of arrays and dictionaries read or written by this layer
// (the top container counts 1).
inline constexpr int kMaxPlistDepth = 256;
// Most nodes a binary list may expand to.
inline constexpr uint64_t kMaxBinaryListNodes = uint64_t{1} << 22;
// Bytes of scalar copies a binary list may expand to beyond twice its size.
inline constexpr uint64_t kBinaryListCopySlackBytes = uint64_t{64} << 20;

bool xmlNestingWithin(const char* data, size_t size, int maxDepth = kMaxPlistDepth);
// Callers with tighter shapes (keyed archives) pass their own depth and node
// budget.
bool binaryListWithin(const char* data, size_t size, int maxDepth = kMaxPlistDepth,
                      uint64_t maxNodes = kMaxBinaryListNodes);
// True when the containers of a tree in memory nest at most `maxDepth` deep
// (iterative; a null node is within).
bool treeDepthWithin(plist_t node, int maxDepth = kMaxPlistDepth);

}  // namespace kr::plist
