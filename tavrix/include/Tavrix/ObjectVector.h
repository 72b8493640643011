#pragma once

#include "Tavrix/Object.h"

#include <vector>

namespace Tavrix
{

/// An ordered list of objects of any kind. The members are the object's
/// own: `copy()` copies each of them.
class ObjectVector : public Object
{

	public :

		TAVRIX_DECLARE_CORE_OBJECT( ObjectVector, Object )

	public :

		using MemberContainer = std::vector<ObjectPtr>;

		ObjectVector();
		~ObjectVector() override;

		MemberContainer &members() { return m_members; }
		const MemberContainer &members() const { return m_members; }

		/// The same number of members, pairwise equal (or both null).
		bool isEqualTo( const Object *other ) const override;
		/// The type, the number of members, then each member in order.
		void hash( MurmurHash &h ) const override;
		/// The object, its vector's capacity, and each member once.
		void memoryUsage( MemoryAccumulator &accumulator ) const override;

	protected :

		void copyFrom( const Object *other, CopyContext *context ) override;

	private :

		MemberContainer m_members;

};

TAVRIX_DECLARE_PTR( ObjectVector )

} // namespace Tavrix
