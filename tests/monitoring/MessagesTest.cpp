/*
 * Pins down the behaviour of a message log and of the data object that wraps it. A helper numbers
 * the messages, so an entry can be predicted from its index and a whole log rebuilt for
 * comparison. The log tests cover hashing and counting as messages are added, reading by index,
 * sharing of storage between copies, and finding the first difference between two logs. The
 * MessagesData tests then check its type registration, its hash, its copies that share a log until
 * one is written to, and its memory accounting.
 */
#include "Korvel/monitoring/Messages.h"
#include "Korvel/monitoring/MessagesData.h"

#include "support/ExpectThrow.h"

#include "Tavrix/Exception.h"

#include "gtest/gtest.h"

#include <string>

using namespace Tavrix;
using namespace TavrixPreview;

namespace
{

using Level = MessageHandler::Level;

// The index goes into both context and text, so messages of different indices are never equal and
// a stored one can be checked by building it again.
Message message( size_t i, Level level = MessageHandler::Info )
{
	return Message{ level, "context" + std::to_string( i ), "text" + std::to_string( i ) };
}

/// A log of `count` messages numbered from `first`.
Messages numberedLog( size_t count, size_t first = 0 )
{
	Messages result;
	for( size_t i = first; i < first + count; ++i )
	{
		result.add( message( i ) );
	}
	return result;
}

} // namespace

TEST( MessagesTest, MessageHashAndEquality )
{
	const Message m{ MessageHandler::Warning, "ctx", "text" };
	MurmurHash expected;
	// The level is hashed first as a 32-bit integer, 1 for Warning, then the context, then the
	// text. Another order or width would give another hash.
	expected.append( int32_t( 1 ) );
	expected.append( "ctx" );
	expected.append( "text" );
	MurmurHash h;
	m.hash( h );
	EXPECT_EQ( h, expected );

	EXPECT_EQ( m, ( Message{ MessageHandler::Warning, "ctx", "text" } ) );
	EXPECT_NE( m, ( Message{ MessageHandler::Error, "ctx", "text" } ) );
	EXPECT_NE( m, ( Message{ MessageHandler::Warning, "ctx2", "text" } ) );
	EXPECT_NE( m, ( Message{ MessageHandler::Warning, "ctx", "text2" } ) );
}

TEST( MessagesTest, FreshLog )
{
	const Messages m;
	EXPECT_EQ( m.size(), 0u );
	for( Level level : { MessageHandler::Error, MessageHandler::Warning, MessageHandler::Info, MessageHandler::Debug, MessageHandler::Invalid } )
	{
		EXPECT_EQ( m.count( level ), 0u );
	}
	EXPECT_EQ( m.hash(), MurmurHash() );
	// The result is optional. An empty log runs out before anything can differ, so no position is
	// reported even against a log of three.
	EXPECT_FALSE( m.firstDifference( numberedLog( 3 ) ) );
	EXPECT_FALSE( m.firstDifference( m ) );
}

TEST( MessagesTest, AddingCountsAndHashesInOrder )
{
	Messages m;
	MurmurHash expected;
	const Level levels[] = { MessageHandler::Error, MessageHandler::Warning, MessageHandler::Warning, MessageHandler::Debug, MessageHandler::Invalid };
	for( size_t i = 0; i < std::size( levels ); ++i )
	{
		m.add( message( i, levels[i] ) );
		// The log's hash must equal that of its messages appended in turn to a single hash, which
		// makes it depend on their order.
		message( i, levels[i] ).hash( expected );
	}
	EXPECT_EQ( m.size(), 5u );
	EXPECT_EQ( m.hash(), expected );
	EXPECT_EQ( m.count( MessageHandler::Error ), 1u );
	EXPECT_EQ( m.count( MessageHandler::Warning ), 2u );
	EXPECT_EQ( m.count( MessageHandler::Info ), 0u );
	EXPECT_EQ( m.count( MessageHandler::Debug ), 1u );
	// Stored and hashed, but counted under no level.
	EXPECT_EQ( m.count( MessageHandler::Invalid ), 0u );
	EXPECT_EQ( m[4], message( 4, MessageHandler::Invalid ) );
}

// Messages sit in full runs of 100 and a partial run, and read alike from
// either.
TEST( MessagesTest, IndexingAcrossBuckets )
{
	// 99 leaves one partial run, 100 exactly fills a run, 101 puts one message past it, and 250
	// makes two full runs and a half.
	for( size_t count : { 99, 100, 101, 250 } )
	{
		SCOPED_TRACE( count );
		const Messages m = numberedLog( count );
		ASSERT_EQ( m.size(), count );
		for( size_t i = 0; i < count; ++i )
		{
			ASSERT_EQ( m[i], message( i ) ) << i;
		}
	}
}

TEST( MessagesTest, BadIndicesAndLevelsThrow )
{
	Messages m = numberedLog( 101 );
	// 101 messages have indices 0 to 100, so the size itself is the first bad index.
	EXPECT_THROWS_WITH_TEXT( InvalidArgumentException, [&] { m[101]; }, "Message index 101 is out of range for a log of 101 messages" );
	EXPECT_THROWS_WITH_TEXT( InvalidArgumentException, [&] { Messages()[0]; }, "Message index 0 is out of range for a log of 0 messages" );

	// Taken before the failing calls and compared after them, to show that a rejected message
	// leaves the log as it was.
	const MurmurHash hash = m.hash();
	EXPECT_THROWS_WITH_TEXT( InvalidArgumentException, [&] { m.add( message( 0, Level( 5 ) ) ); }, "Invalid message level 5" );
	// The largest value the level's type can hold; one outside it (such as
	// -1) cannot even be made without undefined behaviour.
	EXPECT_THROWS_WITH_TEXT( InvalidArgumentException, [&] { m.count( Level( 7 ) ); }, "Invalid message level 7" );
	EXPECT_EQ( m.size(), 101u );
	EXPECT_EQ( m.hash(), hash );
}

TEST( MessagesTest, CopiesShareFullBuckets )
{
	const Messages a = numberedLog( 250 );
	Messages b = a;
	EXPECT_EQ( a, b );
	// Shared buckets are the same messages, not copies of them.
	EXPECT_EQ( &a[0], &b[0] );
	EXPECT_EQ( &a[199], &b[199] );
	// Messages 0 to 199 fill two shared runs, while 200 begins the partial run, of which each log
	// has its own. That is why adding to b below cannot change a.
	EXPECT_NE( &a[200], &b[200] );

	for( size_t i = 250; i < 260; ++i )
	{
		b.add( message( i ) );
	}
	EXPECT_NE( a, b );
	// The comparison is not symmetric. b has messages 250 to 259 beyond a, so its first difference
	// is at 250; asked the other way, each message of a is matched and there is none, although the
	// logs are unequal.
	EXPECT_EQ( b.firstDifference( a ), 250u );
	EXPECT_FALSE( a.firstDifference( b ) );
	EXPECT_EQ( a.size(), 250u );
}

TEST( MessagesTest, SeparateLogsCompareByContent )
{
	Messages a = numberedLog( 230 );
	Messages b = numberedLog( 230 );
	// Built separately, these logs share no runs, so equality has to come from the contents.
	EXPECT_EQ( a, b );
	EXPECT_FALSE( a.firstDifference( b ) );
	EXPECT_EQ( numberedLog( 1 ).firstDifference( Messages() ), 0u );

	// One position in each run: 0 in the first, 150 in the second, and 229 as the last message of
	// the partial run of 30.
	for( size_t changed : { 0, 150, 229 } )
	{
		SCOPED_TRACE( changed );
		Messages c;
		for( size_t i = 0; i < 230; ++i )
		{
			Message m = message( i );
			if( i == changed )
			{
				// Only the context changes, so sizes and level counts still agree and cannot give
				// the difference away.
				m.context += "!";
			}
			c.add( m );
		}
		EXPECT_NE( a, c );
		EXPECT_EQ( a.firstDifference( c ), changed );
		EXPECT_EQ( c.firstDifference( a ), changed );
	}
}

TEST( MessagesTest, ClearLeavesCopiesIntact )
{
	Messages a = numberedLog( 150 );
	const Messages b = a;
	// Must drop a's hold on the full run without emptying it, since b still reads messages 0 to 99
	// from it.
	a.clear();
	EXPECT_EQ( a.size(), 0u );
	EXPECT_EQ( a.count( MessageHandler::Info ), 0u );
	EXPECT_EQ( a.hash(), MurmurHash() );
	EXPECT_EQ( b, numberedLog( 150 ) );
	EXPECT_EQ( b[120], message( 120 ) );
	EXPECT_EQ( b.count( MessageHandler::Info ), 150u );

	// Counts, hash and indices start afresh, so the result equals a log that was never cleared.
	a.add( message( 0 ) );
	EXPECT_EQ( a, numberedLog( 1 ) );
}

TEST( MessagesTest, LongLogsStayLinear )
{
	// No time is measured. Work growing with the square of the length would take around ten
	// billion steps here and show as a very slow run.
	Messages a = numberedLog( 100000 );
	Messages b = a;
	b.add( message( 100000 ) );
	EXPECT_EQ( b.firstDifference( a ), 100000u );
	EXPECT_EQ( a.count( MessageHandler::Info ), 100000u );
}

//////////////////////////////////////////////////////////////////////////
// MessagesData
//////////////////////////////////////////////////////////////////////////

TEST( MessagesDataTest, RegisteredType )
{
	EXPECT_EQ( MessagesData::staticTypeId(), 110094u );
	EXPECT_STREQ( MessagesData::staticTypeName(), "TavrixPreview::MessagesData" );
	EXPECT_STREQ( RunTimeTyped::typeNameFromTypeId( 110094 ), "TavrixPreview::MessagesData" );
	EXPECT_EQ( RunTimeTyped::baseTypeId( 110094 ), DataTypeId );

	// Creation by name works only for a registered type, and the cast confirms the concrete class
	// behind the returned ObjectPtr.
	ObjectPtr created = Object::create( "TavrixPreview::MessagesData" );
	MessagesDataPtr data = runTimeCast<MessagesData>( created );
	ASSERT_TRUE( data );
	EXPECT_EQ( data->readable().size(), 0u );
	for( const char *name : { "TavrixPreview::MessagesData", "Data", "Object" } )
	{
		EXPECT_TRUE( data->isInstanceOf( name ) ) << name;
	}
	EXPECT_TRUE( data->isInstanceOf( ObjectTypeId ) );
	EXPECT_TRUE( RunTimeTyped::inheritsFrom( 110094, DataTypeId ) );
}

TEST( MessagesDataTest, HashEqualityAndCopies )
{
	MessagesDataPtr a = new MessagesData( numberedLog( 120 ) );
	MurmurHash expected;
	// The type id comes first and the log's own hash second, so the object's hash is not simply
	// that of the log.
	expected.append( MessagesData::staticTypeId() );
	expected.append( numberedLog( 120 ).hash() );
	EXPECT_EQ( a->hash(), expected );

	MessagesDataPtr copy = a->copy();
	// The same address shows that copying the object shares the log and does not duplicate it.
	EXPECT_EQ( &copy->readable(), &a->readable() );
	EXPECT_TRUE( copy->isEqualTo( a.get() ) );
	EXPECT_TRUE( a->isEqualTo( MessagesDataPtr( new MessagesData( numberedLog( 120 ) ) ).get() ) );

	// writable() has to give the copy a log of its own before the message is added. Otherwise a
	// would grow as well, and the check that it still holds 120 messages would fail.
	copy->writable().add( message( 120 ) );
	EXPECT_NE( &copy->readable(), &a->readable() );
	EXPECT_FALSE( copy->isEqualTo( a.get() ) );
	EXPECT_NE( copy->hash(), a->hash() );
	EXPECT_EQ( a->readable().size(), 120u );
	EXPECT_EQ( copy->readable().firstDifference( a->readable() ), 120u );
}

// The log's record counts once however many copies share it; its messages
// are not counted.
TEST( MessagesDataTest, MemoryUsageCountsTheSharedRecordOnce )
{
	MessagesDataPtr small = new MessagesData( numberedLog( 1 ) );
	MessagesDataPtr large = new MessagesData( numberedLog( 1000 ) );
	// One message or a thousand, the reported size is the same.
	EXPECT_EQ( small->memoryUsage(), large->memoryUsage() );

	MessagesDataPtr copy = large->copy();
	Object::MemoryAccumulator both;
	// One accumulator must see both objects to notice what they share. This total has two
	// MessagesData objects and one log record, while the one below has two objects and two
	// records, hence the strict less-than.
	both.accumulate( large.get() );
	both.accumulate( copy.get() );
	Object::MemoryAccumulator wrappers;
	wrappers.accumulate( large.get() );
	wrappers.accumulate( small.get() );
	EXPECT_LT( both.total(), wrappers.total() );
}
