#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/LocalTime.h"

namespace kelvaro {

class CFileSystem;
class CSourceFile;

// The moment a photo or video was taken, as its own metadata tells it.
struct CDateTaken {
    enum class EKind {
        None,       // nothing usable was found
        WallClock,  // a camera's clock reading (EXIF, XMP): its calendar date holds as written, in any time zone
        Instant,    // a moment in UTC (QuickTime): its date is the local date of that moment
    };
    EKind kind = EKind::None;
    CLocalDate date;            // WallClock: year, month and day as written, already checked
    std::int64_t nSeconds = 0;  // Instant: seconds since 1970-01-01 00:00:00 UTC
    // None: why a file that was looked into could not be read ("its metadata is damaged", "reading
    // its metadata took longer than 2 s", ...); empty when it simply holds no date taken, or
    // was not looked into at all. With a date: why the file that holds it intact is damaged
    // ("its metadata is damaged or cut short": a JPEG that ends before its picture); empty for
    // a file read whole.
    std::string strWhyNot;
};

// A file the run will ask the date taken of after the one at hand: its source, open, and its name.
struct CFileAhead {
    const CSourceFile* pSource = nullptr;
    const std::string* pName = nullptr;
};

// Reads the date a photo or video was taken from inside the file.
class CDateTakenReader {
public:
    virtual ~CDateTakenReader() = default;

    // The date taken of an open source, whose name (strName, the name in its folder) says
    // whether it may be a photo or video. Only such files are looked into; others cost
    // nothing. Its bytes are read through fs, the file system it was opened through. True,
    // with taken set, when the file holds a usable date (taken.strWhyNot saying why where the
    // file is damaged around it); false for every other file, with taken.strWhyNot saying why
    // where a file could not be read (damaged, too large, the reader crashed or ran out of
    // time). Never throws, and leaves the source's file position where it was.
    virtual bool Read(CFileSystem& fs, const CSourceFile& source, const std::string& strName, CDateTaken& taken) = 0;

    // As Read, where the files the run will ask for next are known (next, in the order it will
    // ask for them, their sources open during this call): a reader may take them in the same
    // turn and go on with them while the run copies this one. Each is the run's to ask for in
    // its turn, with the same answer, log and limits as one after the other; one asked for out
    // of order (a file dropped meanwhile) is simply read again.
    virtual bool ReadWithNext(CFileSystem& fs, const CSourceFile& source, const std::string& strName,
                              const std::vector<CFileAhead>& next, CDateTaken& taken) {
        (void)next;
        return Read(fs, source, strName, taken);
    }

    // Called every few milliseconds while Read waits for a file that takes long; returning
    // true gives the file up at once (Read returns false, strWhyNot empty). Empty: none.
    virtual void SetWaitHook(std::function<bool()> onWait) { (void)onWait; }

    // Ends what the reads of a run set up (a reader process); the next Read sets it up anew.
    virtual void EndRun() {}
};

// Whether this build can read dates taken (it was built with the metadata library). Where it
// cannot, the front ends do not offer the choice.
bool DateTakenAvailable();

// The reader of this build, shared by every run: it parses each file in a reader process of
// its own (this program started again in reader mode), never in the process that copies.
// Where DateTakenAvailable() is false it still reads movies, but no front end asks it to.
CDateTakenReader& DefaultDateTakenReader();

// How far a file's name decides whether it may hold a date taken.
enum class EMediaName {
    Other,    // an extension that is neither a photo's nor a video's: never looked into
    Photo,    // JPEG, MPO, TIFF and the raw formats built on it, PNG, WebP
    Bmff,     // HEIC, HEIF, AVIF, CR3: ISO base media files holding a still image
    Video,    // MP4, MOV, 3GP, 3G2, M4V: QuickTime movies
    Unnamed,  // no extension at all: the first bytes decide
};
// Whatever the name, the contents decide how a file that is looked into is read (see
// SniffMediaFormat): a PNG named .jpg is read as a PNG, a WAVE sound named .webp not at all.
EMediaName MediaNameOf(std::string_view strName);

// The calendar date at the start of a metadata date text: "YYYY:MM:DD" (EXIF) or "YYYY-MM-DD"
// (XMP), followed by nothing, a space or a 'T' and the time. False for an empty, all-zero or
// malformed text, a month outside 1-12, a day the month does not have, or a year before 1900.
bool ParseTakenDate(std::string_view strText, CLocalDate& date);

// Whether a date passes the same checks: a day the month has, a year from 1900 on.
bool IsTakenDate(const CLocalDate& date);

}  // namespace kelvaro
