#pragma once

#include "Korvel/graph/Action.h"
#include "Korvel/graph/Node.h"
#include "Korvel/graph/UndoScope.h"

#include <list>
#include <string>
#include <vector>

namespace Korvel
{

class ScriptNode;
TAVRIX_DECLARE_PTR( ScriptNode )

/// The document: the node at the top of one script's graph, which owns the
/// script's undo queue.
///
/// Every undoable edit of a component below the script reaches it through
/// `Action::enact`. The actions done while an outermost `UndoScope` is open
/// are gathered into one `CompoundAction`, which becomes one undo step when
/// that scope closes. The script announces each action it records, undoes
/// or redoes on `actionSignal`, and each new undo step on `undoAddedSignal`.
class ScriptNode : public Node
{

	public :

		explicit ScriptNode( const std::string &name = defaultName<ScriptNode>() );
		~ScriptNode() override;

		KORVEL_DECLARE_RUNTIMETYPED( ScriptNode, Node );

	public :

		class CompoundAction;
		TAVRIX_DECLARE_PTR( CompoundAction )

		/// @name Undo
		////////////////////////////////////////////////////////////////////
		//@{
		using ActionStageSignal = boost::signals2::signal<void ( ScriptNode *, const Action *, Action::Stage )>;
		using ScriptSignal = boost::signals2::signal<void ( ScriptNode * )>;

		/// True when no undo scope is open, no undo or redo is running, and
		/// there is a step to undo.
		bool undoAvailable() const;
		/// Undoes the last step. Throws `Tavrix::Exception` when
		/// `undoAvailable()` is false.
		void undo();
		/// True when no undo scope is open, no undo or redo is running, and
		/// there is an undone step to redo.
		bool redoAvailable() const;
		/// Redoes the last undone step. Throws `Tavrix::Exception` when
		/// `redoAvailable()` is false.
		void redo();

		/// Do while an undo scope is open, Undo or Redo while one of those
		/// runs, Invalid otherwise. Code that reacts to edits reads it so as
		/// not to repeat side effects that the undo queue replays itself.
		Action::Stage currentActionStage() const { return m_currentActionStage; }

		/// (script, action, stage), for each action recorded (Do), undone
		/// (Undo) or redone (Redo).
		ActionStageSignal &actionSignal() { return m_actionSignal; }
		/// (script), when a new step was added to the undo queue.
		ScriptSignal &undoAddedSignal() { return m_undoAddedSignal; }
		//@}

		/// True while the script runs script text through its execute hook
		/// (executing, loading or pasting). Code of other subsystems reads it
		/// to leave alone what the text itself restores. Script execution
		/// arrives with the document; until then a script never executes.
		bool isExecuting() const { return m_executing; }

	private :

		friend class Action;
		friend class UndoScope;

		void pushUndoState( UndoScope::State state, const std::string &mergeGroup );
		void popUndoState();
		/// Does the action, then records it when the innermost undo scope
		/// records, so that actions enacted from inside another action's do
		/// function are recorded before it.
		void addAction( ActionPtr action );

		/// Marks the script as changed since it was saved.
		void setUnsavedChanges();

		using UndoList = std::list<CompoundActionPtr>;

		ActionStageSignal m_actionSignal;
		ScriptSignal m_undoAddedSignal;

		std::vector<UndoScope::State> m_undoStateStack;
		CompoundActionPtr m_actionAccumulator;
		UndoList m_undoList;
		/// The step that `redo` would do next.
		UndoList::iterator m_undoIterator;
		Action::Stage m_currentActionStage;
		bool m_executing;

};

/// One undo step of a script: the actions done while one outermost undo
/// scope was open, in the order done. Steps that carry the same non-empty
/// merge group merge.
class ScriptNode::CompoundAction : public Action
{

	public :

		CompoundAction( ScriptNode *subject, const std::string &mergeGroup );
		~CompoundAction() override;

		TAVRIX_DECLARE_RUNTIMETYPED( CompoundAction, Korvel::CompoundActionTypeId, "Korvel::ScriptNode::CompoundAction", Action );

	public :

		const std::string &mergeGroup() const { return m_mergeGroup; }
		const std::vector<ActionPtr> &actions() const { return m_actions; }

		GraphComponent *subject() const override;
		/// Redoes every action in order, announcing each as Redo.
		void doAction() override;
		/// Undoes every action in reverse order, announcing each as Undo.
		void undoAction() override;
		/// True for another step of the same non-empty merge group.
		bool canMerge( const Action *other ) const override;
		/// Merges the actions pairwise when every pair can merge, otherwise
		/// appends the other step's actions.
		void merge( const Action *other ) override;

	private :

		friend class ScriptNode;

		/// A plain pointer: the script owns its undo steps.
		ScriptNode *m_subject;
		std::string m_mergeGroup;
		std::vector<ActionPtr> m_actions;

};

} // namespace Korvel
