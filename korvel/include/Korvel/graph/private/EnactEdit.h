#pragma once

#include "Korvel/graph/Action.h"
#include "Korvel/graph/GraphComponent.h"
#include "Korvel/graph/SimpleAction.h"

#include <utility>

namespace Korvel
{

namespace Detail
{

/// Makes an edit of `subject`: by enacting the action that `makeAction`
/// returns, so that the script that owns the subject records it for undo, or
/// directly, by calling `doFn`, while nothing holds a counted reference to
/// the subject. Such a component is being constructed or destroyed: it lies
/// in no script, so there is nothing to record, and the reference that the
/// action takes would delete it when released. `makeAction` is called only
/// for an action to enact.
template<typename DoFn, typename MakeAction>
void enactEdit( GraphComponent *subject, DoFn &&doFn, MakeAction &&makeAction )
{
	if( !subject->refCount() )
	{
		doFn();
		return;
	}
	// Held for the whole edit, which a slot may otherwise end by releasing
	// the subject.
	const GraphComponentPtr keepAlive( subject );
	Action::enact( makeAction() );
}

/// The same for an edit given as a pair of do and undo functions, enacted
/// as a `SimpleAction` (see `Action::enact`).
template<typename DoFn, typename UndoFn>
void enactEdit( GraphComponent *subject, DoFn &&doFn, UndoFn &&undoFn, bool cancelBackgroundTasks )
{
	enactEdit(
		subject, doFn,
		[&] { return ActionPtr( new SimpleAction( subject, std::forward<DoFn>( doFn ), std::forward<UndoFn>( undoFn ), cancelBackgroundTasks ) ); }
	);
}

} // namespace Detail

} // namespace Korvel
