#pragma once

// Audio files made by the tests themselves: WAV and FLAC through JUCE's writers, ID3 tags and
// FLAC comment blocks by hand (JUCE writes neither), and MP3 streams of silent frames.

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace rondivo::test
{
/** A sine of `seconds` at `rate` written by JUCE's writer for the file's extension
    (".wav"/".aif"/".aiff": WAV data, anything else FLAC), with the given metadata. */
inline bool writeTone (const juce::File& file, double seconds, double rate = 44100.0, const juce::StringPairArray& metadata = {})
{
    const bool wav = file.hasFileExtension ("wav;aif;aiff");
    std::unique_ptr<juce::AudioFormat> format;
    if (wav)
        format = std::make_unique<juce::WavAudioFormat>();
    else
        format = std::make_unique<juce::FlacAudioFormat>();

    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (stream->failedToOpen())
        return false;
    std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), rate, 2, wav ? 16 : 24, metadata, 0));
    if (writer == nullptr)
        return false;
    stream.release();

    const int n = (int) std::lround (seconds * rate);
    juce::AudioBuffer<float> tone (2, juce::jmax (1, n));
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < 2; ++c)
            tone.setSample (c, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * i / rate));
    return n == 0 || writer->writeFromAudioSampleBuffer (tone, 0, n);
}

/** Seven bits per byte, as ID3 writes its sizes. */
inline void appendSyncSafe (juce::MemoryOutputStream& out, juce::uint32 v)
{
    for (int shift : { 21, 14, 7, 0 })
        out.writeByte ((char) ((v >> shift) & 0x7f));
}

inline void appendBigEndian (juce::MemoryOutputStream& out, juce::uint32 v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.writeByte ((char) ((v >> (8 * i)) & 0xff));
}

struct Id3Frame
{
    juce::String id;
    juce::MemoryBlock body;   // encoding byte included
};

/** A text frame's body: encoding 0 (Latin-1), 1 (UTF-16 with a little-endian mark) or 3 (UTF-8). */
inline juce::MemoryBlock id3TextBody (const juce::String& text, int encoding)
{
    juce::MemoryOutputStream out;
    out.writeByte ((char) encoding);
    if (encoding == 1)
    {
        out.writeByte ((char) 0xff);
        out.writeByte ((char) 0xfe);
        for (auto c : text)
            out.writeShort ((short) c);   // little-endian, characters of the basic plane only
    }
    else if (encoding == 3)
    {
        out << text;   // UTF-8
    }
    else
    {
        for (auto c : text)
            out.writeByte ((char) c);
    }
    return out.getMemoryBlock();
}

/** An ID3v2 tag of the given version (2, 3 or 4) holding the frames, plus `padding` zero bytes. */
inline juce::MemoryBlock id3v2Tag (int version, const std::vector<Id3Frame>& frames, int padding = 0)
{
    juce::MemoryOutputStream body;
    for (auto& f : frames)
    {
        body << f.id;
        const auto size = (juce::uint32) f.body.getSize();
        if (version == 2)
            appendBigEndian (body, size, 3);
        else if (version == 3)
            appendBigEndian (body, size, 4);
        else
            appendSyncSafe (body, size);
        if (version != 2)
            appendBigEndian (body, 0, 2);
        body.write (f.body.getData(), f.body.getSize());
    }
    for (int i = 0; i < padding; ++i)
        body.writeByte (0);

    juce::MemoryOutputStream tag;
    tag << "ID3";
    tag.writeByte ((char) version);
    tag.writeByte (0);
    tag.writeByte (0);
    appendSyncSafe (tag, (juce::uint32) body.getDataSize());
    tag.write (body.getData(), body.getDataSize());
    return tag.getMemoryBlock();
}

/** Silent MPEG-1 Layer III frames (128 kbit/s, 44.1 kHz, stereo): every granule's side
    information is zero, so the decoder yields silence for 1152 samples per frame. */
inline juce::MemoryBlock silentMp3Frames (int numFrames)
{
    constexpr int frameBytes = 417;   // 144 * 128000 / 44100, no padding
    juce::MemoryOutputStream out;
    for (int f = 0; f < numFrames; ++f)
    {
        for (auto b : { 0xff, 0xfb, 0x90, 0x00 })
            out.writeByte ((char) b);
        for (int i = 4; i < frameBytes; ++i)
            out.writeByte (0);
    }
    return out.getMemoryBlock();
}

/** A FLAC "VORBIS_COMMENT" metadata block (header included) with the given "KEY=value" entries. */
inline juce::MemoryBlock flacCommentBlock (const juce::StringArray& entries, bool last)
{
    juce::MemoryOutputStream body;
    const juce::String vendor ("test");
    body.writeInt ((int) vendor.getNumBytesAsUTF8());
    body << vendor;
    body.writeInt (entries.size());
    for (auto& e : entries)
    {
        body.writeInt ((int) e.getNumBytesAsUTF8());
        body << e;
    }

    juce::MemoryOutputStream block;
    block.writeByte ((char) ((last ? 0x80 : 0) | 4));
    appendBigEndian (block, (juce::uint32) body.getDataSize(), 3);
    block.write (body.getData(), body.getDataSize());
    return block.getMemoryBlock();
}

/** Puts a comment block right after the STREAMINFO block of a FLAC file written by JUCE. */
inline bool addFlacComments (const juce::File& file, const juce::StringArray& entries)
{
    juce::MemoryBlock data;
    if (! file.loadFileAsData (data) || data.getSize() < 8 || std::memcmp (data.getData(), "fLaC", 4) != 0)
        return false;

    auto* bytes = static_cast<juce::uint8*> (data.getData());
    const bool streamInfoWasLast = (bytes[4] & 0x80) != 0;
    const size_t streamInfoEnd = 8 + ((size_t) bytes[5] << 16 | (size_t) bytes[6] << 8 | bytes[7]);
    bytes[4] &= 0x7f;

    juce::MemoryOutputStream out;
    out.write (bytes, streamInfoEnd);
    const auto block = flacCommentBlock (entries, streamInfoWasLast);
    out.write (block.getData(), block.getSize());
    out.write (bytes + streamInfoEnd, data.getSize() - streamInfoEnd);
    return file.replaceWithData (out.getData(), out.getDataSize());
}
} // namespace rondivo::test
