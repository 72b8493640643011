#pragma once

#include "Tavrix/MurmurHash.h"
#include "Tavrix/Object.h"

#include "gtest/gtest.h"

#include <vector>

namespace TestSupport
{

/// Expects `edited` to differ from `reference` both ways round, and its hash
/// to differ from each of `hashes`, which it then joins. Called for each of
/// a series of edits, starting from the reference's hash, it shows that no
/// two of them hash alike.
inline void expectUnequalWithNewHash( const Tavrix::Object *edited, const Tavrix::Object *reference, std::vector<Tavrix::MurmurHash> &hashes )
{
	EXPECT_FALSE( edited->isEqualTo( reference ) );
	EXPECT_FALSE( reference->isEqualTo( edited ) );
	const Tavrix::MurmurHash hash = edited->hash();
	for( const Tavrix::MurmurHash &h : hashes )
	{
		EXPECT_NE( hash, h );
	}
	hashes.push_back( hash );
}

} // namespace TestSupport
