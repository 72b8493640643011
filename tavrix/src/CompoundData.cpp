#include "Tavrix/CompoundData.h"

#include "MemberMaps.h"

using namespace Tavrix;

TAVRIX_DEFINE_OBJECT( CompoundData )

CompoundData::CompoundData()
	: m_data( defaultHolder() )
{
}

CompoundData::CompoundData( const CompoundDataMap &members )
	: m_data( new Holder( members ) )
{
}

CompoundData::~CompoundData() = default;

CompoundData::Holder *CompoundData::defaultHolder()
{
	// Shared by default-constructed compounds, so that making one (as every
	// copy does before it takes the map it copies) allocates nothing. Never
	// released, so that it outlives every static holding such data.
	static Holder *g_defaultHolder = [] {
		Holder *result = new Holder();
		result->addRef();
		return result;
	}();
	return g_defaultHolder;
}

CompoundDataMap &CompoundData::writable()
{
	// Only this object can add owners to a map it alone owns, so a count of
	// one cannot rise while we write.
	if( m_data->refCount() > 1 )
	{
		// One context for all the members, so that data held under two
		// names stays one object in our copy.
		CopyContext context;
		CompoundDataMap members;
		for( const auto &[name, data] : m_data->readable() )
		{
			members.emplace_hint( members.end(), name, context.copy( data.get() ) );
		}
		m_data = new Holder( members );
	}
	return m_data->writable();
}

bool CompoundData::isEqualTo( const Object *other ) const
{
	if( !Data::isEqualTo( other ) )
	{
		return false;
	}

	const CompoundData *otherCompound = static_cast<const CompoundData *>( other );
	if( m_data == otherCompound->m_data )
	{
		return true;
	}

	return Detail::memberMapsEqual( readable(), otherCompound->readable() );
}

void CompoundData::hash( MurmurHash &h ) const
{
	Data::hash( h );
	Detail::hashMemberMap( h, readable() );
}

void CompoundData::memoryUsage( MemoryAccumulator &accumulator ) const
{
	Data::memoryUsage( accumulator );
	accumulator.accumulate( sizeof( m_data ) );
	const CompoundDataMap &members = readable();
	const size_t mapBytes = sizeof( Holder ) + Detail::memberMapEntryBytes( members );
	if( accumulator.accumulate( m_data.get(), mapBytes ) )
	{
		for( const auto &member : members )
		{
			accumulator.accumulate( member.second.get() );
		}
	}
}

void CompoundData::copyFrom( const Object *other, CopyContext *context )
{
	Data::copyFrom( other, context );
	m_data = static_cast<const CompoundData *>( other )->m_data;
}
