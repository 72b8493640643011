#pragma once

#include "Korvel/graph/Action.h"

namespace Korvel
{

/// The action that `Action::enact` makes from a pair of do and undo
/// functions. It keeps its subject alive, unless the subject is a script
/// node: a script's own undo queue keeps such actions, and a counted
/// reference would keep the script alive for ever. Simple actions never
/// merge.
class SimpleAction : public Action
{

	public :

		SimpleAction( const GraphComponentPtr &subject, const Function &doFn, const Function &undoFn, bool cancelBackgroundTasks = true );
		~SimpleAction() override;

		KORVEL_DECLARE_RUNTIMETYPED( SimpleAction, Action )

	public :

		GraphComponent *subject() const override;
		void doAction() override;
		void undoAction() override;
		bool canMerge( const Action *other ) const override;
		void merge( const Action *other ) override;

	private :

		GraphComponent *m_subject;
		/// Null when the subject is a script node.
		GraphComponentPtr m_subjectReference;
		Function m_doFn;
		Function m_undoFn;

};

TAVRIX_DECLARE_PTR( SimpleAction )

} // namespace Korvel
