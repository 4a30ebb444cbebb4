// Backend selection and the recording backend shared by the scanner layers.
//
// Every layer of scanner/platform/ has two backends: the device backend,
// which talks to the scanner's driver interface (device nodes and files below
// the root prefix), and the recording backend, chosen when the environment
// variable KR_SCANNER_LAYER_RECORD names a folder. The recording backend
// never touches a driver or the clock: it appends one line per call to
// "<folder>/<layer>.log" and takes its answers from "<folder>/<layer>.answers",
// where the line "<function> <result> [<errno>]" scripts the answer of one
// call: the n-th such line for a function answers its n-th call; calls past
// the last scripted line get the layer's default (success). The answers file
// is read at each call, so a test may add lines while a program runs.
#pragma once

#include <string>

// True when the recording backend is selected.
bool scn_layer_recording();
// The recording folder ("" when not recording).
std::string scn_layer_record_dir();

// Appends one line (a newline is added) to the layer's log. Never fails
// visibly: a log that cannot be written is skipped.
void scn_layer_log(const char* layer, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The scripted answer of this call of `function`. True with `*result` and
// `*err` (0 when not given) set when a line scripts it; false for the default.
// Each call counts, scripted or not.
bool scn_layer_answer(const char* layer, const char* function, long* result, int* err);

// The same for answers that carry more values: the line
// "<function> <result> <v1> <v2> ..." answers with `*result` and up to
// `max_values` further integers in `values` (`*count` of them were given;
// the rest of `values` is left as it was). A function uses either this or
// scn_layer_answer, never both.
bool scn_layer_answer_values(const char* layer, const char* function, long* result, long* values, int max_values,
                             int* count);

// Forgets how often each function was called (tests that script several
// runs in one process).
void scn_layer_reset_answers();

// Hex bytes separated by blanks ("01 00 ff").
std::string scn_layer_hex(const void* data, size_t size);
