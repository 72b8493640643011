#pragma once

#include "Korvel/graph/DirtyPropagationScope.h"

#include "boost/intrusive_ptr.hpp"

#include <string>

namespace Korvel
{

class ScriptNode;

/// Groups the actions done while it lives into one undo step of its script.
/// Scopes nest: the actions of the outermost one (and of every scope within
/// it that records) become one step when it closes, merged into the previous
/// step when both carry the same non-empty merge group. A Disabled scope
/// lets its actions be done but not recorded. A null script makes a plain
/// dirty propagation scope.
class UndoScope : public DirtyPropagationScope
{

	public :

		enum State
		{
			Invalid = 0,
			Enabled = 1,
			Disabled = 2
		};

		/// Throws `Tavrix::Exception` for the Invalid state.
		explicit UndoScope( const boost::intrusive_ptr<ScriptNode> &script, State state = Enabled, const std::string &mergeGroup = "" );
		~UndoScope() noexcept;

	private :

		boost::intrusive_ptr<ScriptNode> m_script;

};

} // namespace Korvel
