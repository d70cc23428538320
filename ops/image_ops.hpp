// The three operations of the tool: create an image from a source stream,
// dump every header of an image file, combine two or three images into an
// image chain. Progress lines and most failures go to standard output, as
// each operation documents.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

#include "image/image_header.hpp"

namespace zorv {

// Chunk size in which create and combine mode stream file contents.
inline constexpr std::size_t COPY_BUFFER_SIZE = 65536;

// Largest contents, and largest combined file, the 32-bit length fields can
// describe.
inline constexpr std::uint64_t MAX_IMAGE_BYTES = 0xFFFFFFFFu;

// Create mode. Writes a placeholder header to `output`, copies `source` to it
// in COPY_BUFFER_SIZE chunks while checksumming, prints the length and
// checksum lines, then rewrites the finished header at offset 0. Opens,
// closes and removes nothing; on failure the output keeps what was written.
bool makeImage(std::FILE* source, std::FILE* output, std::uint32_t imageType,
               const ContentsVersion& contentsVersion,
               std::uint32_t loadAddress, std::uint32_t imagePartitionKBytes,
               std::uint32_t totalPartitionKBytes);

// Dump mode. Prints the report of every header of the image chain in the
// named file. False when the file cannot be opened or a header cannot be
// read whole (the message is on standard error).
bool makeImageHeaderDump(const char* imagePath);

// The walk of dump mode over an open stream: reports every header of the
// chain to `report`; the short-read message goes to standard error.
bool dumpImageHeaders(std::FILE* image, std::FILE* report);

// Writes the 22-line report of one header and the empty line after it.
void writeHeaderReport(std::FILE* out, const ImageHeader& header);

// Combine mode. `thirdImagePath` is null for two inputs. Ends the process
// with status 255 when the copy buffer cannot be allocated, a file cannot be
// opened, the output is one of the inputs, or regular-file inputs add up to
// 4 GiB or more; otherwise returns whether the chain was written whole.
bool makeImageCombine(const char* firstImagePath, const char* secondImagePath,
                      const char* thirdImagePath, const char* combinedPath);

// The work of combine mode on open streams: appends every input to `output`
// (open for reading and writing, empty) through `buffer`, then links the
// headers. Prints the progress and failure lines; does not flush or close.
bool combineImageStreams(std::span<std::FILE* const> inputs,
                         std::FILE* output, std::span<std::uint8_t> buffer);

// The end of combine mode: flushes and closes `output`. A failure that
// could lose data prints "Error: fflush()" or "Error: fclose()" and turns a
// true `ok` false; after an earlier failure (`ok` false) nothing more is
// printed.
bool finishCombinedOutput(std::FILE* output, bool ok);

}  // namespace zorv
