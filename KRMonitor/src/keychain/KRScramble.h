// The manager's three-digit descramblers and scrambler for the scanner
// password of the wizard property list. Plain C++, no Qt.
//
// Scrambling turns each byte c into "%03d" of c + shift + key character (both
// as signed 8-bit values); descrambling reads triples back. Unlike the
// device layer's svDecryption, these take NUL-terminated text, ignore a
// trailing group of one or two characters and bound their output by the
// buffer, always terminating it. They stop where the key string ends.
#pragma once

#include <cstddef>

// Descrambles `text` into `buffer` (`size` bytes): one byte per complete
// triple, at most size-1 of them, then a NUL. Returns the bytes written
// before the NUL (0 and nothing written when a pointer is null or size is 0).
size_t Decryption(const char* text, char* buffer, size_t size, const char* key, int shift);
// The same descrambler under its other name.
size_t CmnDecryption(const char* text, char* buffer, size_t size, const char* key, int shift);
// Scrambles the NUL-terminated `text` into `buffer` (`size` bytes): three
// characters per byte while they and the closing NUL fit, then the NUL; stops
// before a sum that would not take three characters. Returns the characters
// written before the NUL.
size_t Encription(const char* text, char* buffer, size_t size, const char* key, int shift);

// The scanner password of the wizard property list: Decryption with the
// wizard key string and shift 11 into a 32-byte buffer (at most 31 bytes).
size_t DecryptWizardPassword(const char* text, char (&buffer)[32]);
