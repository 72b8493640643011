#pragma once

#include "Korvel/computation/Context.h"

#include "Tavrix/InternedString.h"
#include "Tavrix/TypeIds.h"

#include <initializer_list>
#include <optional>

namespace Korvel
{

class Plug;

namespace ContextAlgo
{

/// Evaluates a node's controlling plugs (an enabled flag, an index) in a
/// copy of the context without the variables registered for the type of the
/// node's data plug, so that those variables cannot influence them. Without a
/// registration for that exact type it changes nothing and costs nothing.
class GlobalScope
{

	public :

		/// `context` is normally the current context; `plug` (not null) is
		/// the plug whose type decides which variables are removed.
		GlobalScope( const Context *context, const Plug *plug );
		~GlobalScope();

		GlobalScope( const GlobalScope & ) = delete;
		GlobalScope &operator = ( const GlobalScope & ) = delete;

		/// Registers variables to remove for one plug type when constructed;
		/// registrations for a type accumulate and are never undone. Make
		/// them while libraries load: the registry is read without a lock.
		struct Registration
		{
			Registration( Tavrix::TypeId plugTypeId, const std::initializer_list<Tavrix::InternedString> &variablesToRemove );
		};

	private :

		std::optional<Context::EditableScope> m_scope;

};

} // namespace ContextAlgo

} // namespace Korvel
