#pragma once

#include "Korvel/graph/Action.h"
#include "Korvel/graph/Node.h"
#include "Korvel/graph/UndoScope.h"

#include "Tavrix/InternedString.h"

#include "boost/container/flat_set.hpp"

#include <functional>
#include <list>
#include <string>
#include <utility>
#include <vector>

namespace Korvel
{

class ApplicationRoot;
class CompoundDataPlug;
class Context;
class Set;
class StandardSet;
class StringPlug;

namespace Detail
{
class FirstException;
} // namespace Detail

// The document plugs are typed plugs, a layer above the graph: the script
// names them here and includes their headers only in its source, so that
// the many files that include this one do not compile against the plugs.
template<typename T> class NumericPlug;
template<typename T> class TypedPlug;
using IntPlug = NumericPlug<int>;
using FloatPlug = NumericPlug<float>;
using BoolPlug = TypedPlug<bool>;

class ScriptNode;
TAVRIX_DECLARE_PTR( ScriptNode )

/// The document: the node at the top of one script's graph. It holds the
/// script's nodes, the document plugs (file name, unsaved changes, frame
/// range, frame, frame rate and user variables), its own evaluation context
/// kept in step with those plugs, and the script's undo queue.
///
/// Nodes become script text and script text becomes nodes through two
/// hooks that the scripting bindings install; on them rest saving, loading,
/// importing, executing, and copying, cutting and pasting through the
/// application's clipboard. A host without the bindings gets a clear error
/// from every operation that needs a hook.
///
/// Every undoable edit of a component below the script reaches it through
/// `Action::enact`. The actions done while an outermost `UndoScope` is open
/// are gathered into one `CompoundAction`, which becomes one undo step when
/// that scope closes. The script announces each action it records, undoes
/// or redoes on `actionSignal`, and each new undo step on `undoAddedSignal`.
///
/// In every operation below, a null parent means the script itself and a
/// null filter means all child nodes.
class ScriptNode : public Node
{

	public :

		explicit ScriptNode( const std::string &name = defaultName<ScriptNode>() );
		~ScriptNode() override;

		KORVEL_DECLARE_RUNTIMETYPED( ScriptNode, Node )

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
		/// `undoAvailable()` is false. An action or slot that throws does
		/// not stop it: the whole step is undone, and the first error is
		/// rethrown after. `redo` does likewise.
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

		/// @name Document plugs
		////////////////////////////////////////////////////////////////////
		//@{
		/// The file that `save` writes and `load` reads. Setting it names
		/// the script ("script:name" in the context: the file's stem) and
		/// marks the script read-only when the file exists and may not be
		/// written.
		StringPlug *fileNamePlug();
		const StringPlug *fileNamePlug() const;
		/// True after every change since the script was last saved or loaded.
		BoolPlug *unsavedChangesPlug();
		const BoolPlug *unsavedChangesPlug() const;
		/// The children "start" and "end" of "frameRange". Raising the start
		/// above the end drags the end up; lowering the end below the start
		/// drags the start down.
		IntPlug *frameStartPlug();
		const IntPlug *frameStartPlug() const;
		IntPlug *frameEndPlug();
		const IntPlug *frameEndPlug() const;
		/// The current frame, in step with the context's frame both ways.
		FloatPlug *framePlug();
		const FloatPlug *framePlug() const;
		FloatPlug *framesPerSecondPlug();
		const FloatPlug *framesPerSecondPlug() const;
		/// The user's variables: each enabled, named member is a variable of
		/// the context, and leaves it again when it is disabled, renamed or
		/// removed.
		CompoundDataPlug *variablesPlug();
		const CompoundDataPlug *variablesPlug() const;
		//@}

		/// The nearest application root above the script, or null.
		ApplicationRoot *applicationRoot();
		const ApplicationRoot *applicationRoot() const;

		/// The script's own context: "frame", "framesPerSecond",
		/// "frameRange:start", "frameRange:end", "script:name" and the user's
		/// variables follow the document plugs.
		Context *context();
		const Context *context() const;

		/// The selected nodes. Only nodes below this script can be selected,
		/// and a node removed from its parent leaves the selection.
		StandardSet *selection();
		const StandardSet *selection() const;

		/// Accepts a script container only.
		bool acceptsParent( const GraphComponent *potentialParent ) const override;

		/// @name Script text
		/// The text format is the scripting bindings' own; the library only
		/// decides when the hooks are called and what is done with what
		/// they give.
		////////////////////////////////////////////////////////////////////
		//@{
		/// The script text that recreates the children of `parent` (only
		/// those in `filter`, when it is not null).
		using SerialiseFunction = std::function<std::string ( const Node *parent, const Set *filter )>;
		/// Executes script text with `parent` as the parent of what it
		/// creates, returning true when errors were met and passed over
		/// (`continueOnError`). `context` names the source of the text: the
		/// file name when a file is executed or loaded, otherwise empty.
		using ExecuteFunction = std::function<bool ( ScriptNode *script, const std::string &serialisation, Node *parent, bool continueOnError, const std::string &context )>;

		/// Empty until the scripting bindings install them.
		static SerialiseFunction g_serialiseFunction;
		static ExecuteFunction g_executeFunction;

		/// Throws `Tavrix::Exception` when no serialise hook is installed.
		std::string serialise( const Node *parent = nullptr, const Set *filter = nullptr ) const;
		/// Writes `serialise( parent, filter )` to the file. The text goes to
		/// a new file beside it first, which then replaces the old one, so a
		/// failed write leaves any existing file as it was. Throws
		/// `Tavrix::IOException` when the file cannot be written.
		void serialiseToFile( const std::string &fileName, const Node *parent = nullptr, const Set *filter = nullptr ) const;
		/// Writes the whole script to the file named by "fileName" and clears
		/// "unsavedChanges".
		void save() const;

		/// Throws `Tavrix::Exception` when no execute hook is installed.
		bool execute( const std::string &serialisation, Node *parent = nullptr, bool continueOnError = false );
		/// Executes the text of a file. Throws `Tavrix::IOException` when the
		/// file cannot be opened or read, and `Tavrix::Cancelled` when the
		/// current context is cancelled while it is read.
		bool executeFile( const std::string &fileName, Node *parent = nullptr, bool continueOnError = false );
		/// Replaces the script's nodes and variables by those of the file
		/// named by "fileName", and clears "unsavedChanges". The file is read,
		/// and the execute hook checked, before anything is deleted, so a
		/// failure leaves the script as it was. A hook that throws has every
		/// edit of the load taken back before its error goes on: the nodes,
		/// their connections and values, the document plugs and metadata,
		/// the selection and the undo queue are as they were. Errors that
		/// the hook passes over (`continueOnError`) do not fail the load.
		bool load( bool continueOnError = false );
		/// Adds the nodes of a script file to `parent`, leaving the file's
		/// document plugs and variables behind. Returns true when errors
		/// were met and passed over.
		bool importFile( const std::string &fileName, Node *parent = nullptr, bool continueOnError = false );
		//@}

		/// @name Clipboard
		/// Through the clipboard of the application root above the script.
		/// Without one, each throws the character string "ScriptNode has no
		/// ApplicationRoot" (a `const char *`, not a `Tavrix::Exception`).
		////////////////////////////////////////////////////////////////////
		//@{
		/// Puts `serialise( parent, filter )` on the clipboard as a
		/// `Tavrix::StringData`.
		void copy( const Node *parent = nullptr, const Set *filter = nullptr );
		/// Copies, then deletes the copied nodes with reconnection.
		void cut( Node *parent = nullptr, const Set *filter = nullptr );
		/// Executes text on the clipboard with `parent` as the parent, and
		/// selects exactly the nodes that it added there. Does nothing when
		/// the clipboard holds no `Tavrix::StringData`.
		void paste( Node *parent = nullptr, bool continueOnError = false );
		//@}

		/// True while the script runs script text through its execute hook
		/// (executing, loading or pasting). Code of other subsystems reads it
		/// to leave alone what the text itself restores.
		bool isExecuting() const { return m_executing; }

		/// Deletes the child nodes of `parent` (those in `filter`, when it is
		/// not null), last first. With `reconnect`, the outputs of each
		/// deleted dependency node are first connected to whatever feeds the
		/// inputs that pass through to them, as though the node were
		/// disabled. Every edit is undoable, so one undo scope around the
		/// call makes one undo step.
		void deleteNodes( Node *parent = nullptr, const Set *filter = nullptr, bool reconnect = true );

	protected :

		/// A script that loses its parent first cancels, and waits for,
		/// every background task of its own, so that no computation outlives
		/// its place in the application.
		void parentChanging( GraphComponent *newParent ) override;

	private :

		bool selectionSetAcceptor( const Set *set, const Tavrix::RunTimeTyped *member ) const;
		void plugSet( Plug *plug );
		void contextChanged( const Context *context, const Tavrix::InternedString &name );
		void updateContextVariables();
		bool executeInternal( const std::string &serialisation, Node *parent, bool continueOnError, const std::string &context );

		friend class Action;
		friend class UndoScope;

		void pushUndoState( UndoScope::State state, const std::string &mergeGroup );
		void popUndoState();
		/// Does the action, then records it when the innermost undo scope
		/// records, so that actions enacted from inside another action's do
		/// function are recorded before it. An action that completes before
		/// throwing is recorded before its error goes on.
		void addAction( ActionPtr action );

		/// Adds a completed step to the undo queue, dropping the redo
		/// history, and ends the Do stage.
		void commitStep( const CompoundActionPtr &step );

		/// Sets "unsavedChanges", unrecorded.
		void setUnsavedChanges( bool unsavedChanges );

		/// What a running load has done, so that a load that fails can take
		/// it back: every edit, recorded or not, with the step it was
		/// recorded in (null when it was not), and the undo steps completed
		/// meanwhile, which join the undo queue only once the load has
		/// succeeded.
		struct LoadRecord
		{
			std::vector<std::pair<ActionPtr, CompoundAction *>> edits;
			std::vector<CompoundActionPtr> steps;
		};

		/// Undoes the edits of `record` from `firstEdit` on, last first,
		/// and drops its steps from `firstStep` on.
		void revertLoad( LoadRecord &record, size_t firstEdit, size_t firstStep );

		using UndoList = std::list<CompoundActionPtr>;

		// Declared first, so that it goes last: the selection holds nodes of
		// this script.
		boost::intrusive_ptr<StandardSet> m_selection;
		ActionStageSignal m_actionSignal;
		ScriptSignal m_undoAddedSignal;

		std::vector<UndoScope::State> m_undoStateStack;
		CompoundActionPtr m_actionAccumulator;
		UndoList m_undoList;
		/// The step that `redo` would do next.
		UndoList::iterator m_undoIterator;
		Action::Stage m_currentActionStage;
		bool m_executing;
		/// Null unless a load runs.
		LoadRecord *m_loadRecord;
		boost::intrusive_ptr<Context> m_context;
		/// The names that the "variables" plug last put into the context.
		boost::container::flat_set<Tavrix::InternedString> m_currentVariables;

		static size_t g_firstPlugIndex;

};

/// One undo step of a script: the actions done while one outermost undo
/// scope was open, in the order done. Steps that carry the same non-empty
/// merge group merge.
class ScriptNode::CompoundAction : public Action
{

	public :

		CompoundAction( ScriptNode *subject, const std::string &mergeGroup );
		~CompoundAction() override;

		TAVRIX_DECLARE_RUNTIMETYPED( CompoundAction, Korvel::CompoundActionTypeId, "Korvel::ScriptNode::CompoundAction", Action )

	public :

		const std::string &mergeGroup() const { return m_mergeGroup; }
		const std::vector<ActionPtr> &actions() const { return m_actions; }

		GraphComponent *subject() const override;
		/// Redoes every action in order, announcing each as Redo. One that
		/// throws only to pass on the error of a slot does not stop the
		/// others, and the first such error is rethrown after. One that
		/// fails (any other that throws, which is taken to have changed
		/// nothing) has the actions before it undone again, so that the
		/// step leaves the graph as it found it, and its error is rethrown.
		void doAction() override;
		/// Undoes every action in reverse order, announcing each as Undo,
		/// and throws as `doAction` does.
		void undoAction() override;
		/// True for another step of the same non-empty merge group.
		bool canMerge( const Action *other ) const override;
		/// Merges the actions pairwise when every pair can merge, otherwise
		/// appends the other step's actions.
		void merge( const Action *other ) override;

	private :

		friend class ScriptNode;

		void replay( bool undo );
		static void replayAction( Action *action, bool undo, Detail::FirstException &slotErrors );

		/// A plain pointer: the script owns its undo steps.
		ScriptNode *m_subject;
		std::string m_mergeGroup;
		std::vector<ActionPtr> m_actions;
		/// Set when the last replay failed and was taken back.
		bool m_reverted;

};

} // namespace Korvel
