#pragma once

#include <cstdint>

#include "datetaken/ByteSource.h"
#include "datetaken/DateTakenReader.h"
#include "datetaken/MediaFormat.h"
#include "datetaken/TakenOutcome.h"

namespace kelvaro {

// The first argument that starts a program of ours as a metadata reader, with a pipe to the
// program that started it on its standard input and output. Every program handles it first
// thing in main, before anything else is set up.
inline constexpr const char* kMetadataReaderArgument = "--metadata-reader";

// Whether a program was started as a metadata reader: its one argument is kMetadataReaderArgument
// (on Windows also in the wide forms of datetaken/win32/ReaderCall.h).
bool IsMetadataReaderCall(int argc, char** argv);

// The reader process: goes into its sandbox (RunInReaderSandbox), says Ready, then answers one
// Read after another until its input ends. Returns the process's exit status.
int RunMetadataReader();

// What the reader does with each file: the first bytes decide the format, and only the
// formats that are read reach a parser (kind: the EMediaName of the file's name). Any
// exception a parser lets through is turned into an outcome here.
ETakenOutcome ReadTakenFrom(EMediaName kind, CByteSource& source, CDateTaken& taken);

// Sets up the process for reading untrusted files: everything a parser needs from the system
// is made ready first, then the process gives up what it does not need (no capabilities, no
// core dumps, no new privileges, no file access, only the system calls it uses, limited
// memory, dies with its parent) as far as this system allows. Returns the kSandbox... flags
// of what holds.
std::uint32_t EnterReaderSandbox();

// Sets up the metadata library, before the sandbox takes away what it might still need.
void PrepareStillReader();

// The date taken of a still image in a format SniffMediaFormat recognised. Where this build
// has no metadata library: NotRead.
ETakenOutcome ReadStillDate(EMediaFormat format, CByteSource& source, CDateTaken& taken);

}  // namespace kelvaro
