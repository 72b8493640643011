#include "TypeIdCheck.h"

#include "Korvel/computation/ComputeNode.h"

#include "Tavrix/MessageHandler.h"

#include "boost/core/demangle.hpp"
#include "boost/format.hpp"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <typeinfo>
#include <unordered_map>
#include <vector>

using namespace Korvel;
using namespace Tavrix;

namespace
{

struct CheckedClass
{
	const std::type_info *type;
	TypeId typeId;
};

// The classes this thread has checked, each in the slot its `type_info`'s
// address maps to. Trivially constructible, so that a thread's first use
// initialises nothing; a class that loses its slot to another is merely
// checked again.
constexpr int g_checkedSlotBits = 6;
thread_local CheckedClass g_checkedClasses[1 << g_checkedSlotBits];

CheckedClass &checkedSlot( const std::type_info *type )
{
	const std::uint64_t address = reinterpret_cast<std::uintptr_t>( type );
	return g_checkedClasses[( address * 0x9E3779B97F4A7C15ull ) >> ( 64 - g_checkedSlotBits )];
}

struct ClassesById
{
	std::mutex mutex;
	/// The classes seen under each id, the first one first.
	std::unordered_map<TypeId, std::vector<const std::type_info *>> classes;
};

ClassesById &classesById()
{
	// Never destroyed: nodes may hash on threads that end after the
	// library's statics are gone.
	static ClassesById *g_classesById = new ClassesById;
	return *g_classesById;
}

} // namespace

void Detail::checkOwnTypeId( const ComputeNode *node )
{
	const std::type_info *type = &typeid( *node );
	const TypeId typeId = node->typeId();
	CheckedClass &checked = checkedSlot( type );
	if( checked.type == type && checked.typeId == typeId )
	{
		return;
	}

	// Compared with `==`, not by address: one class may have a `type_info`
	// in each of several shared libraries.
	const std::type_info *firstClass = nullptr;
	{
		ClassesById &seen = classesById();
		std::lock_guard<std::mutex> lock( seen.mutex );
		std::vector<const std::type_info *> &classes = seen.classes[typeId];
		if( std::none_of( classes.begin(), classes.end(), [type]( const std::type_info *c ) { return *c == *type; } ) )
		{
			firstClass = classes.empty() ? nullptr : classes.front();
			classes.push_back( type );
		}
	}
	checked = { type, typeId };

	// Outside the lock: the handler may do anything, reading plugs included.
	if( firstClass )
	{
		msg(
			MessageHandler::Warning, "ComputeNode",
			boost::format( "Node classes \"%1%\" and \"%2%\" share type id %3%, so their hashes can collide and one can be given the other's cached values. Give each node class a type id of its own." )
				% boost::core::demangle( firstClass->name() ) % boost::core::demangle( type->name() ) % typeId
		);
	}
}
