#include "crypto/digest.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace zorv {
namespace {

std::span<const std::uint8_t> bytesOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

struct KnownDigest {
  DigestAlgorithm algorithm;
  std::string message;
  std::string hex;
};

// Published values: FIPS 180-2's SHA-256 of "abc", RFC 7693's BLAKE2b-512
// of "abc", and both of no bytes.
TEST(Hasher, GivesThePublishedDigests) {
  const std::vector<KnownDigest> known = {
      {DigestAlgorithm::Sha256, "abc",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {DigestAlgorithm::Sha256, "",
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {DigestAlgorithm::Blake2b512, "abc",
       "ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d1"
       "7d87c5392aab792dc252d5de4533cc9518d38aa8dbf1925ab92386edd4009923"},
      {DigestAlgorithm::Blake2b512, "",
       "786a02f742015903c6c6fd852552d272912f4740e15847618a86e217f71f5419"
       "d25e1031afee585313896444934eb04b903a685b1448b755d56f701afe9be2ce"},
  };
  for (const KnownDigest& k : known) {
    const auto digest = digestOf(k.algorithm, bytesOf(k.message));
    ASSERT_TRUE(digest.has_value());
    EXPECT_EQ(digest->size(), digestSize(k.algorithm));
    EXPECT_EQ(hexOf(*digest), k.hex) << '"' << k.message << '"';
  }
}

// A message fed in pieces of any size, block boundaries straddled, hashes
// as when fed whole; after finish() the hasher takes a new message.
TEST(Hasher, PiecesOfAnySizeGiveTheWholeMessagesDigest) {
  std::mt19937 random(7);
  std::string message(1 << 20, '\0');
  for (char& c : message) c = static_cast<char>(random());
  for (const DigestAlgorithm algorithm :
       {DigestAlgorithm::Sha256, DigestAlgorithm::Blake2b512}) {
    const auto whole = digestOf(algorithm, bytesOf(message));
    ASSERT_TRUE(whole.has_value());
    Hasher hasher(algorithm);
    for (const std::size_t piece :
         {std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{129},
          std::size_t{4097}, std::size_t{256} << 10}) {
      for (std::size_t at = 0; at < message.size(); at += piece) {
        hasher.update(message.data() + at,
                      std::min(piece, message.size() - at));
      }
      EXPECT_EQ(hasher.finish(), whole) << piece << "-byte pieces";
    }
    hasher.update(message.data(), 3);
    EXPECT_EQ(hasher.finish(),
              digestOf(algorithm, bytesOf(message.substr(0, 3))))
        << "a new message after finish()";
  }
}

// Pieces that the caller writes into a few buffers in turn, each buffer
// written again only once waitFor() its last piece has returned: the
// threaded hasher sees every byte as it was when queued, whatever the queue
// length.
TEST(ThreadedHasher, HashesEachPieceBeforeItsBufferIsWrittenAgain) {
  std::mt19937 random(11);
  std::string message((1 << 20) + 123, '\0');
  for (char& c : message) c = static_cast<char>(random());
  const auto whole = digestOf(DigestAlgorithm::Sha256, bytesOf(message));
  ASSERT_TRUE(whole.has_value());
  constexpr std::size_t kPiece = 4096;
  for (const std::size_t buffers : {std::size_t{1}, std::size_t{3}}) {
    SCOPED_TRACE(std::to_string(buffers) + " buffers");
    std::vector<std::string> ring(buffers, std::string(kPiece, '\0'));
    std::vector<std::uint64_t> tickets(buffers, 0);
    ThreadedHasher hasher(DigestAlgorithm::Sha256, buffers);
    std::size_t turn = 0;
    for (std::size_t at = 0; at < message.size(); at += kPiece, ++turn) {
      const std::size_t i = turn % buffers;
      if (tickets[i] != 0) hasher.waitFor(tickets[i]);
      const std::size_t size = std::min(kPiece, message.size() - at);
      ring[i].assign(message, at, size);
      tickets[i] = hasher.update(ring[i].data(), size);
    }
    EXPECT_EQ(hasher.finish(), whole);
    // Then a new message.
    hasher.update("abc", 3);
    EXPECT_EQ(hasher.finish(),
              digestOf(DigestAlgorithm::Sha256, bytesOf(std::string("abc"))));
  }
}

}  // namespace
}  // namespace zorv
