// A benchmark of listing a folder of numbered files through a file-system
// path with sequences on and the sequence filter keeping plain files and
// sequence paths, against iterating over the same folder's names directly.
// The folder holds 100 sequences of equal length and nothing else, so the
// listing is the 100 sequence paths. "fileNs" is the listing's time per
// file, which stays flat from 10,000 to 40,000 files when the cost is linear
// (no rescan of the folder per file); "ratioToIteration" is the listing's
// time over the bare iteration's.

#include "support/TemporaryDirectory.h"

#include "Korvel/paths/FileSequencePathFilter.h"
#include "Korvel/paths/FileSystemPath.h"

#include "boost/filesystem/operations.hpp"
#include "boost/format.hpp"

#include "benchmark/benchmark.h"

#include <chrono>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Korvel;

namespace
{

void BM_ListSequences( benchmark::State &state )
{
	const int files = static_cast<int>( state.range( 0 ) );
	const int sequences = 100;
	const int frames = files / sequences;

	TestSupport::TemporaryDirectory folder;
	for( int sequence = 0; sequence < sequences; ++sequence )
	{
		for( int frame = 1; frame <= frames; ++frame )
		{
			const std::string name = folder.file( boost::str( boost::format( "shot%03d.%04d.exr" ) % sequence % frame ) );
			::close( ::open( name.c_str(), O_CREAT | O_WRONLY, 0644 ) );
		}
	}

	const FileSystemPath path(
		folder.path.string(),
		new FileSequencePathFilter( FileSequencePathFilter::Keep( FileSequencePathFilter::PlainFiles | FileSequencePathFilter::SequencePaths ) ),
		/* includeSequences = */ true
	);

	using Clock = std::chrono::steady_clock;
	double listingSeconds = 0;
	double iterationSeconds = 0;
	size_t listed = 0;
	for( auto _ : state )
	{
		const Clock::time_point start = Clock::now();
		std::vector<std::string> names;
		for( boost::filesystem::directory_iterator it( folder.path ), end; it != end; ++it )
		{
			names.push_back( it->path().filename().string() );
		}
		benchmark::DoNotOptimize( names.data() );
		const Clock::time_point iterated = Clock::now();

		std::vector<PathPtr> children;
		path.children( children );
		listed = children.size();
		const Clock::time_point finished = Clock::now();

		iterationSeconds += std::chrono::duration<double>( iterated - start ).count();
		const double seconds = std::chrono::duration<double>( finished - iterated ).count();
		listingSeconds += seconds;
		state.SetIterationTime( seconds );
	}

	if( listed != static_cast<size_t>( sequences ) )
	{
		state.SkipWithError( "the listing is not the sequences" );
	}
	state.counters["fileNs"] = benchmark::Counter( listingSeconds * 1e9 / ( double( files ) * state.iterations() ) );
	state.counters["ratioToIteration"] = benchmark::Counter( iterationSeconds ? listingSeconds / iterationSeconds : 0 );
}

} // namespace

BENCHMARK( BM_ListSequences )->Arg( 10000 )->Arg( 40000 )->UseManualTime()->Unit( benchmark::kMillisecond );
