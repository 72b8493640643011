#pragma once

#include "Korvel/graph/TypeIds.h"

#include "Tavrix/RunTimeTyped.h"

#include <functional>

namespace Korvel
{

class GraphComponent;
TAVRIX_DECLARE_PTR( GraphComponent )

class Action;
TAVRIX_DECLARE_PTR( Action )

/// An undoable edit of one component, its subject. Every edit a user may
/// want to undo is made through `enact`, which hands the action to the
/// script node that owns the subject (to be done and recorded for undo), or
/// simply does it when the subject belongs to no script.
///
/// Subclasses override the four operations below and call the base bodies,
/// which keep track of whether the action is done and cancel the background
/// tasks that depend on the subject.
class Action : public Tavrix::RunTimeTyped
{

	public :

		~Action() override;

		KORVEL_DECLARE_RUNTIMETYPED( Action, Tavrix::RunTimeTyped )

	public :

		/// What undo activity is under way in a script.
		enum Stage
		{
			Invalid = 0,
			/// An outermost undo scope is open: edits are being recorded.
			Do = 1,
			Undo = 2,
			Redo = 3
		};

		using Function = std::function<void ()>;

		/// Does `action`, recording it when its subject lies in a script
		/// whose innermost undo scope records.
		static void enact( ActionPtr action );
		/// Enacts an edit given as do and undo functions, which must each be
		/// repeatable in the order do, undo, do, undo. Actions that a script
		/// may keep must not hold that script by counted reference. The
		/// subject must already be referenced: the reference taken for the
		/// call would delete a component that is still being constructed
		/// (the library's own edits apply directly to such components).
		static void enact( GraphComponentPtr subject, const Function &doFn, const Function &undoFn, bool cancelBackgroundTasks = true );

		/// The component the action edits.
		virtual GraphComponent *subject() const = 0;
		/// Makes the edit. Throws when the action is done already.
		virtual void doAction() = 0;
		/// Reverses the edit. Throws when the action is not done.
		virtual void undoAction() = 0;
		/// Whether a later action `other` may be folded into this one; the
		/// base says yes.
		virtual bool canMerge( const Action *other ) const = 0;
		/// Folds `other` into this action; the base does nothing.
		virtual void merge( const Action *other ) = 0;

	protected :

		/// An action that `completesBeforeThrowing` makes its whole edit
		/// before it throws, and throws only to pass on the error of a slot
		/// of a signal that the edit emitted. Once done it has made its edit
		/// whatever it throws, so a script records it even then; any other
		/// action that throws from `doAction` is taken to have changed
		/// nothing, and is not recorded.
		explicit Action( bool cancelBackgroundTasks = true, bool completesBeforeThrowing = false );

	private :

		// The script reads whether an action that threw was done.
		friend class ScriptNode;

		bool m_done;
		bool m_cancelBackgroundTasks;
		bool m_completesBeforeThrowing;

};

} // namespace Korvel
