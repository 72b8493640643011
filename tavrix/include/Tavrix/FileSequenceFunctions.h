#pragma once

#include "Tavrix/FileSequence.h"

#include <string>
#include <vector>

namespace Tavrix
{

/// Groups numbered file names into sequences, appending each sequence of at
/// least `minSequenceSize` frames to `sequences`, ordered by file name.
///
/// A name's frame number is the last run of digits of its last component,
/// never of the directories above it, so "shot2/v3/render.0010.exr" is
/// frame 10 of "shot2/v3/render.####.exr". Names that differ only in that
/// number belong together when their numbers are written alike: a number
/// with leading zeros ("0010") belongs only to the padding of its own
/// length, and one without (like "1000" or "7") to the widest padding found
/// among the names that does not exceed its length, or to no padding at
/// all. Left out: names without digits, names holding a '#' (which a
/// sequence name could not tell from its own), numbers of more than 18
/// digits, and repeated names.
///
/// Runs in time near-linear in the number of names.
void findSequences( const std::vector<std::string> &names, std::vector<FileSequencePtr> &sequences, size_t minSequenceSize = 2 );

/// Appends the sequences among the entries of the directory `path`, each
/// named without the directory, as `findSequences` finds them. A missing
/// path, one that is not a directory and one holding a NUL character have
/// none; a directory that cannot be read throws `IOException`.
void ls( const std::string &path, std::vector<FileSequencePtr> &sequences, size_t minSequenceSize = 2 );

/// Finds the sequence that `sequencePath` (a directory joined with a
/// sequence name, "shots/render.####.exr") names on disk: its name is the
/// given text and its frames those found in the directory. Sets `sequence`
/// to null when the text is not a sequence name or its directory holds no
/// such sequence of at least `minSequenceSize` frames; a directory that
/// cannot be read throws `IOException`.
void ls( const std::string &sequencePath, FileSequencePtr &sequence, size_t minSequenceSize = 2 );

} // namespace Tavrix
