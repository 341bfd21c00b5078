// What the tag rewrite asks of its input beyond parsing: a file whose atom tree is broken in a
// place the library keeps as raw bytes, or whose chunks lie outside its media data, would be
// written again with the breakage (or with other audio than it names) and reported as tagged.
#include "isomedia/MP4M4ATagWriter.h"

#include "isomedia/MP4APISupport.h"
#include "isomedia/MP4MediaAPI.h"
#include "isomedia/MP4MovieAPI.h"
#include "isomedia/MP4Movies.h"
#include "isomedia/MP4SampleEntryAtoms.h"
#include "isomedia/MP4SampleTableAtoms.h"
#include "isomedia/MP4TrackAPI.h"

#include <fstream>
#include <utility>
#include <vector>

namespace {

uint64_t bigEndian(const unsigned char* bytes, int count)
{
    uint64_t value = 0;
    for (int i = 0; i < count; i++)
        value = value << 8 | bytes[i];
    return value;
}

// The child atoms from `from` on fill the bytes exactly: each size at least a header and within
// what is left (0: to the end). Up to 7 zero bytes may close the list, as some writers leave.
bool childAtomsFit(const std::vector<char>& bytes, size_t from)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t at = from;
    while (bytes.size() - at >= 8) {
        uint64_t size = bigEndian(data + at, 4);
        if (size == 0)
            return true;
        if (size < 8 || size > bytes.size() - at)
            return false;
        at += size;
    }
    for (; at < bytes.size(); at++) {
        if (data[at] != 0)
            return false;
    }
    return true;
}

// Where a sound sample entry's child atoms start in the body the library keeps (the bytes after
// its data reference index): after the fields of its version (0, 1 or 2); none for another.
bool soundEntryChildrenStart(const std::vector<char>& body, size_t* outStart)
{
    if (body.size() < 2)
        return false;
    switch (bigEndian(reinterpret_cast<const unsigned char*>(body.data()), 2)) {
    case 0: *outStart = 20; return true;
    case 1: *outStart = 36; return true;
    case 2: *outStart = 56; return true;
    default: return false;
    }
}

using Ranges = std::vector<std::pair<uint64_t, uint64_t>>;

// The file ranges of the top-level 'mdat' atoms' data (the file parsed whole before this).
bool mediaDataRanges(const std::string& path, Ranges* ranges)
{
    std::ifstream file(path, std::ios::binary);
    file.seekg(0, std::ios::end);
    const uint64_t length = uint64_t(file.tellg());
    uint64_t at = 0;
    while (file && length - at >= 8) {
        unsigned char header[16];
        file.seekg(std::streamoff(at));
        if (!file.read(reinterpret_cast<char*>(header), 8))
            return false;
        uint64_t size = bigEndian(header, 4);
        uint64_t headerLength = 8;
        if (size == 1) {
            if (!file.read(reinterpret_cast<char*>(header + 8), 8))
                return false;
            size = bigEndian(header + 8, 8);
            headerLength = 16;
        } else if (size == 0) {
            size = length - at;
        }
        if (size < headerLength || size > length - at)
            return false;
        if (bigEndian(header + 4, 4) == MP4FourCC("mdat"))
            ranges->emplace_back(at + headerLength, at + size);
        at += size;
    }
    return bool(file);
}

// Calls each(media, sampleCount) for every track's media until it answers a failure.
template <class Each>
MP4Err eachMedia(MP4MovieRecord* movie, Each each)
{
    uint32_t trackCount = 0;
    MP4_TRY(MP4GetMovieTrackCount(movie, &trackCount));
    for (uint32_t t = 1; t <= trackCount; t++) {
        MP4Track track = nullptr;
        MP4Media media = nullptr;
        uint32_t sampleCount = 0;
        MP4_TRY(MP4GetMovieIndTrack(movie, t, &track));
        MP4_TRY(MP4GetTrackMedia(track, &media));
        MP4_TRY(MP4GetMediaSampleCount(media, &sampleCount));
        MP4_TRY(each(media, sampleCount));
    }
    return MP4Success;
}

bool insideOne(const Ranges& ranges, uint64_t offset, uint64_t size)
{
    for (const auto& [start, end] : ranges) {
        if (offset >= start && offset <= end && size <= end - offset)
            return true;
    }
    return false;
}

} // namespace

MP4Err MP4M4ATagWriter::checkMediaSamples(MP4MovieRecord* movie)
{
    MP4Handle sample = nullptr;
    MP4_TRY(MP4NewHandle(0, &sample));
    const MP4Err err = eachMedia(movie, [&](MP4Media media, uint32_t sampleCount) {
        // Samples read from the file itself because it has no media data would not be written.
        if (sampleCount > 0 && movie->mdat == nullptr)
            return kMP4TagWriterSamplesOutsideData;
        for (uint32_t n = 1; n <= sampleCount; n++) {
            if (MP4GetIndMediaSample(media, n, sample, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) !=
                MP4Success)
                return kMP4TagWriterSamplesOutsideData;
        }
        return MP4Err(MP4Success);
    });
    MP4DisposeHandle(sample);
    return err;
}

MP4Err MP4M4ATagWriter::checkSampleEntries(MP4MovieRecord* movie)
{
    return eachMedia(movie, [](MP4Media media, uint32_t) {
        uint32_t handler = 0;
        MP4SampleTableAtom* table = nullptr;
        MP4_TRY(MP4GetMediaHandlerDescription(media, &handler, nullptr));
        if (handler != MP4FourCC("soun"))
            return MP4Err(MP4Success);
        MP4_TRY(MP4SampleTableOf(media, &table));
        if (table->SampleDescription == nullptr)
            return MP4Err(MP4Success);
        for (uint32_t e = 1; e <= table->SampleDescription->getEntryCount(); e++) {
            MP4Atom* entry = nullptr;
            MP4_TRY(table->SampleDescription->getEntry(e, &entry));
            // Entries the library knows read their children as atoms already.
            const auto* generic = dynamic_cast<const MP4GenericSampleEntryAtom*>(entry);
            size_t start = 0;
            if (generic != nullptr && soundEntryChildrenStart(generic->data, &start) && start <= generic->data.size() &&
                !childAtomsFit(generic->data, start))
                return kMP4TagWriterBrokenAtoms;
        }
        return MP4Err(MP4Success);
    });
}

MP4Err MP4M4ATagWriter::checkChunksInMediaData(const std::string& inputFile)
{
    Ranges ranges;
    if (!mediaDataRanges(inputFile, &ranges))
        return MP4BadData;
    // Opened without its media data, the movie keeps its chunk offsets as they are in the file.
    MP4Movie movie = nullptr;
    MP4_TRY(MP4OpenMovieFile(&movie, ("file://" + inputFile).c_str(), kMP4OpenDropMediaData));
    const MP4Err err = eachMedia(movie, [&ranges](MP4Media media, uint32_t sampleCount) {
        for (uint32_t n = 1; n <= sampleCount; n++) {
            uint64_t offset = 0;
            uint32_t size = 0;
            if (MP4GetIndMediaSampleReference(media, n, &offset, &size, nullptr, nullptr, nullptr, nullptr) !=
                    MP4Success ||
                !insideOne(ranges, offset, size))
                return kMP4TagWriterSamplesOutsideData;
        }
        return MP4Err(MP4Success);
    });
    MP4DisposeMovie(movie);
    return err;
}
