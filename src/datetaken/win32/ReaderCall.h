#pragma once

namespace kelvaro {

// Whether a program was started as a metadata reader, from the wide arguments Windows hands
// wmain (argv) or wWinMain (the command line after the program's name).
bool IsMetadataReaderCall(int argc, wchar_t** argv);
bool IsMetadataReaderCall(const wchar_t* pszArguments);

}  // namespace kelvaro
