// Create mode on named files: the source is opened, refused when it is too
// large or would be overwritten, the image is written next to it and both
// files are closed, the output's close checked.
#include "io/file_handle.hpp"
#include "io/standard_output.hpp"
#include "makeimage/makeimage.hpp"

namespace zorv {

bool refusedAsStandardOutput(const std::string& outputName, TextStream& err) {
  if (!namesStandardOutput(outputName)) return false;
  err.print("Output file \"%s\" is the same file as standard output\n",
            outputName.c_str());
  return true;
}

Verdict makeImageFile(const char* sourceName, const std::string& outputName,
                      const CreateSettings& settings, const MakeStreams& io,
                      const FileOpener& opener) {
  TextStream& out = io.out;
  TextStream& err = io.err;
  const FileOpener open = opener ? opener : FileOpener(FileHandle::open);
  // The length and checksum lines go to standard output: an image there
  // would have them written into it.
  if (refusedAsStandardOutput(outputName, err)) return Verdict::Trouble;
  // A folder opens, and then every read of it fails: it is a source that
  // cannot be opened, refused before the output is.
  FileHandle source = open(sourceName, "rb");
  if (!source || isDirectory(fileno(source.get()))) {
    err.print("Unable to open input file \"%s\"\n", sourceName);
    return Verdict::Trouble;
  }
  // A source too large for the 32-bit length fields is refused before the
  // output is opened, which would empty it.
  if (!sourceFitsImage(source.get(), out)) {
    err.print("Error making image \"%s\"\n", outputName.c_str());
    return Verdict::Trouble;
  }
  // Opening the output truncates it; never when it is the source itself.
  if (isSameFile(source.get(), outputName.c_str())) {
    err.print("Output file \"%s\" is the same file as input file \"%s\"\n",
              outputName.c_str(), sourceName);
    return Verdict::Trouble;
  }
  FileHandle output = open(outputName.c_str(), "wb");
  if (!output) {
    err.print("Unable to open output file \"%s\"\n", outputName.c_str());
    return Verdict::Trouble;
  }
  // The contents go out in whole chunks: unbuffered, each chunk is one
  // write instead of a buffer's worth plus the rest. Should the stream
  // refuse, it stays buffered, which is slower but as correct.
  (void)std::setvbuf(output.get(), nullptr, _IONBF, 0);

  const Verdict made =
      makeImage(source.get(), output.get(), settings, out, io.progress);
  (void)source.close();  // read only: nothing to lose
  // The close is checked too: it is the last chance to learn that buffered
  // bytes never reached the file.
  const bool closed = output.close();
  if (made != Verdict::Ok || !closed) {
    err.print("Error making image \"%s\"\n", outputName.c_str());
    return Verdict::Trouble;
  }
  return Verdict::Ok;
}

}  // namespace zorv
