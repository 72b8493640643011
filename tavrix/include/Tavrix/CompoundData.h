#pragma once

#include "Tavrix/Data.h"
#include "Tavrix/InternedString.h"
#include "Tavrix/SharedDataHolder.h"

#include <map>

namespace Tavrix
{

/// The members of a `CompoundData`, ordered by the names' handles (so in an
/// order that is stable within one process only).
using CompoundDataMap = std::map<InternedString, DataPtr>;

/// A map from names to data, held copy-on-write like `TypedData`: a copy
/// shares the map, members and all, until either side asks for
/// `writable()`. The side that writes first then gets a map of its own
/// whose members are copies of the shared ones (themselves copy-on-write,
/// so this costs one small object per member, not a copy of each value),
/// which keeps the two sides independent however deep the writing goes.
///
/// The members reached through `readable()` are shared with every copy and
/// must be treated as read-only; write through `writable()` or
/// `member<T>()` instead.
class CompoundData : public Data
{

	public :

		TAVRIX_DECLARE_CORE_OBJECT( CompoundData, Data )

	public :

		using ValueType = CompoundDataMap;

		CompoundData();
		/// Holds the given members themselves, not copies of them.
		explicit CompoundData( const CompoundDataMap &members );
		~CompoundData() override;

		const CompoundDataMap &readable() const { return m_data->readable(); }
		/// The map for writing; detaches from a shared map first.
		CompoundDataMap &writable();

		/// The member called `name` when it is a `T`, else null.
		template<typename T>
		const T *member( const InternedString &name ) const;
		/// The same, for writing: detaches from a shared map first.
		template<typename T>
		T *member( const InternedString &name );

		/// The same names, each with an equal member.
		bool isEqualTo( const Object *other ) const override;
		/// The type, the number of members, then each name and member in
		/// map order.
		void hash( MurmurHash &h ) const override;
		/// The object, the map once however many objects share it, and each
		/// member once.
		void memoryUsage( MemoryAccumulator &accumulator ) const override;

	protected :

		void copyFrom( const Object *other, CopyContext *context ) override;

	private :

		using Holder = SharedDataHolder<CompoundDataMap>;
		static Holder *defaultHolder();

		boost::intrusive_ptr<Holder> m_data;

};

TAVRIX_DECLARE_PTR( CompoundData )

template<typename T>
const T *CompoundData::member( const InternedString &name ) const
{
	const CompoundDataMap &members = readable();
	auto it = members.find( name );
	return it != members.end() ? runTimeCast<const T>( it->second.get() ) : nullptr;
}

template<typename T>
T *CompoundData::member( const InternedString &name )
{
	CompoundDataMap &members = writable();
	auto it = members.find( name );
	return it != members.end() ? runTimeCast<T>( it->second.get() ) : nullptr;
}

} // namespace Tavrix
