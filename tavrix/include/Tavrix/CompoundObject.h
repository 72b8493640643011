#pragma once

#include "Tavrix/InternedString.h"
#include "Tavrix/Object.h"

#include <map>

namespace Tavrix
{

/// A map from names to objects of any kind, ordered by the names' handles.
/// Unlike `CompoundData` it is not copy-on-write: the members are the
/// object's own, and `copy()` copies each of them.
class CompoundObject : public Object
{

	public :

		TAVRIX_DECLARE_CORE_OBJECT( CompoundObject, Object )

	public :

		using ObjectMap = std::map<InternedString, ObjectPtr>;

		CompoundObject();
		~CompoundObject() override;

		ObjectMap &members() { return m_members; }
		const ObjectMap &members() const { return m_members; }

		/// The member called `name` when it is a `T`, else null.
		template<typename T>
		T *member( const InternedString &name );
		template<typename T>
		const T *member( const InternedString &name ) const;

		/// The same names, each with an equal member.
		bool isEqualTo( const Object *other ) const override;
		/// The type, the number of members, then each name and member in
		/// map order.
		void hash( MurmurHash &h ) const override;
		/// The object, its map, and each member once.
		void memoryUsage( MemoryAccumulator &accumulator ) const override;

	protected :

		void copyFrom( const Object *other, CopyContext *context ) override;

	private :

		ObjectMap m_members;

};

TAVRIX_DECLARE_PTR( CompoundObject )

template<typename T>
T *CompoundObject::member( const InternedString &name )
{
	auto it = m_members.find( name );
	return it != m_members.end() ? runTimeCast<T>( it->second.get() ) : nullptr;
}

template<typename T>
const T *CompoundObject::member( const InternedString &name ) const
{
	auto it = m_members.find( name );
	return it != m_members.end() ? runTimeCast<const T>( it->second.get() ) : nullptr;
}

} // namespace Tavrix
