#pragma once

#include "Korvel/computation/ComputeNode.h"
#include "Korvel/plugs/TypedObjectPlug.h"

#include "Tavrix/InternedString.h"

#include <memory>
#include <string>
#include <vector>

namespace Korvel
{

class StringPlug;
template<typename T> class NumericPlug;
using IntPlug = NumericPlug<int>;

/// A table of values, one row per name and one column per value, that passes
/// one row to its outputs. The string plug "selector" is matched against the
/// row names in the current context, and the first enabled row that matches
/// (an exact name, a glob pattern, or, for the selector "${scene:path}", a
/// path or path pattern) is the active row; when none matches, or the node
/// is disabled, the default row is. Each output under "out" takes the value
/// of the active row's cell in its column, or the default row's where that
/// cell is disabled. "activeRowNames" lists the names of the enabled rows,
/// and "resolvedRows" gives every enabled row's effective values at once.
///
/// The table lives in the rows plug (`RowsPlug`, `RowPlug`, `CellPlug`),
/// which adds and removes columns in every row and in "out" together. The
/// choice of row is computed once per context, into "__rowIndex", from a
/// lookup table ("__rowsMap") that is built once for all the contexts that
/// differ only in the variables the selector refers to; an output's hash
/// is its cell's own, so contexts that select the same row share the
/// cell's cached values.
class Spreadsheet : public ComputeNode
{

	public :

		class RowsPlug;
		class RowPlug;
		class CellPlug;
		using RowsPlugPtr = boost::intrusive_ptr<RowsPlug>;
		using ConstRowsPlugPtr = boost::intrusive_ptr<const RowsPlug>;
		using RowPlugPtr = boost::intrusive_ptr<RowPlug>;
		using ConstRowPlugPtr = boost::intrusive_ptr<const RowPlug>;
		using CellPlugPtr = boost::intrusive_ptr<CellPlug>;
		using ConstCellPlugPtr = boost::intrusive_ptr<const CellPlug>;

		explicit Spreadsheet( const std::string &name = defaultName<Spreadsheet>() );
		~Spreadsheet() override;

		KORVEL_DECLARE_RUNTIMETYPED( Spreadsheet, ComputeNode )

	public :

		/// @name Plugs
		/// Null when the plug at the accessor's place is of another type.
		////////////////////////////////////////////////////////////////////
		/// @{
		BoolPlug *enabledPlug() override;
		const BoolPlug *enabledPlug() const override;
		/// Matched against the row names; not substituted by the plug,
		/// since the node substitutes it itself.
		StringPlug *selectorPlug();
		const StringPlug *selectorPlug() const;
		RowsPlug *rowsPlug();
		const RowsPlug *rowsPlug() const;
		/// One output per column, added and removed by the rows plug.
		ValuePlug *outPlug();
		const ValuePlug *outPlug() const;
		StringVectorDataPlug *activeRowNamesPlug();
		const StringVectorDataPlug *activeRowNamesPlug() const;
		CompoundObjectPlug *resolvedRowsPlug();
		const CompoundObjectPlug *resolvedRowsPlug() const;
		/// The lookup table of the row names; internal.
		ObjectPlug *rowsMapPlug();
		const ObjectPlug *rowsMapPlug() const;
		/// The index of the active row in the current context; internal.
		IntPlug *rowIndexPlug();
		const IntPlug *rowIndexPlug() const;
		/// @}

		/// The cell value plug (or the plug inside it) whose value passes to
		/// `output`, a plug under "out", in the current context.
		ValuePlug *activeInPlug( const ValuePlug *output );
		const ValuePlug *activeInPlug( const ValuePlug *output ) const;

		/// The default row's plug that feeds `output`, which passes while
		/// the node is disabled; null for a plug not under "out".
		Plug *correspondingInput( const Plug *output ) override;
		const Plug *correspondingInput( const Plug *output ) const override;

		void affects( const Plug *input, AffectedPlugsContainer &outputs ) const override;
		void hash( const ValuePlug *output, const Context *context, Tavrix::MurmurHash &h ) const override;
		void compute( ValuePlug *output, const Context *context ) const override;

	private :

		/// The plug under row `rowIndex` that feeds `output`, with the
		/// default row's cell standing in for a disabled or missing one.
		/// Null for a plug not under "out"; throws when neither row has the
		/// plug, so that a table that lost its shape fails clearly.
		const ValuePlug *correspondingInput( const Plug *output, size_t rowIndex ) const;
		size_t rowIndex() const;

		[[noreturn]] void throwMissingCell( const Plug *output ) const;
		void computeResolvedRows( ValuePlug *output ) const;

		/// @name Row selection
		/// The hash and compute of "__rowsMap", "__rowIndex" and
		/// "activeRowNames".
		/// @{
		void hashRowsMap( const ValuePlug *output, const Context *context, Tavrix::MurmurHash &h ) const;
		void computeRowsMap( ValuePlug *output ) const;
		void hashRowIndex( const ValuePlug *output, const Context *context, Tavrix::MurmurHash &h ) const;
		void computeRowIndex( ValuePlug *output, const Context *context ) const;
		void hashActiveRowNames( const ValuePlug *output, const Context *context, Tavrix::MurmurHash &h ) const;
		void computeActiveRowNames( ValuePlug *output, const Context *context ) const;
		/// @}

		static size_t g_firstPlugIndex;

};

TAVRIX_DECLARE_PTR( Spreadsheet )

/// The table of a spreadsheet: the default row, always child 0 and named
/// "default", then the rows in table order, a row's index being its child
/// index. Columns are added from a template value plug to every row at once
/// and to the "out" plug of every spreadsheet that reads this plug
/// (`outPlugs`). The edits are plain child additions and removals, each
/// undoable; the operations open no undo scope of their own.
///
/// A row is found by its name in one hash lookup (`row`) through an index
/// that follows the rows' name plugs: while the plug has a node, through
/// the node's plug-set and input-changed signals, one row at a time; while
/// it has none, by re-reading every name at each lookup. A name computed
/// upstream is never pulled for the index: such a row is listed under a
/// sentinel key that no ordinary name equals.
class Spreadsheet::RowsPlug : public ValuePlug
{

	public :

		RowsPlug( const std::string &name = defaultName<RowsPlug>(), Direction direction = In, unsigned flags = Default );
		~RowsPlug() override;

		KORVEL_DECLARE_NESTED_RUNTIMETYPED( Spreadsheet, RowsPlug, ValuePlug )

	public :

		RowPlug *defaultRow();
		const RowPlug *defaultRow() const;

		/// The row, other than the default row, whose name is `name`; the
		/// upper one when rows share it; null when none has it. A row whose
		/// name plug takes its value from an output is never found by that
		/// value. Throws when a name cannot be read (a row that lost its
		/// name plug); the row is then left out of the index until its
		/// name can be read again.
		RowPlug *row( const std::string &name );
		const RowPlug *row( const std::string &name ) const;

		/// @name Editing
		/// Undoable, as the child additions and removals they are made of.
		////////////////////////////////////////////////////////////////////
		/// @{
		/// Adds a row at the end, named "row" followed by the number of
		/// rows before it (the default row counted), whose cells start with
		/// the default row's values and enabled states. Its cells are
		/// inputs even when this plug is an output.
		RowPlug *addRow();
		void addRows( size_t numRows );
		void removeRow( RowPlugPtr row );

		/// Adds a cell made from `value` (its current value included) to
		/// every row, and an output counterpart of `value` to each of the
		/// `outPlugs`, all named `name` (`value`'s own name when empty).
		/// With `adoptEnabledPlug`, each cell's switch is the "enabled"
		/// child of its value plug instead of one of its own. Returns the
		/// column's index.
		size_t addColumn( const ValuePlug *value, Tavrix::InternedString name = Tavrix::InternedString(), bool adoptEnabledPlug = false );
		/// Removes the column from every row and from the `outPlugs`.
		/// Throws "Column index out of range", removing nothing, unless every
		/// row and output has a child at `columnIndex`.
		void removeColumn( size_t columnIndex );
		/// @}

		/// Row plugs only.
		bool acceptsChild( const GraphComponent *potentialChild ) const override;
		/// The same rows and columns, in the same order, with default values.
		PlugPtr createCounterpart( const std::string &name, Direction direction ) const override;

		/// The outputs that follow this plug's columns: the "out" of the
		/// spreadsheet whose rows plug this is, then those of every rows plug
		/// that takes this one as its input, in connection order.
		std::vector<ValuePlug *> outPlugs();

	private :

		class RowNameMap;
		std::unique_ptr<RowNameMap> m_rowNameMap;

};

/// One row of the table: its "name", its "enabled" switch and its "cells",
/// one `CellPlug` per column in column order.
class Spreadsheet::RowPlug : public ValuePlug
{

	public :

		RowPlug( const std::string &name = defaultName<RowPlug>(), Direction direction = In, unsigned flags = Default );
		~RowPlug() override;

		KORVEL_DECLARE_NESTED_RUNTIMETYPED( Spreadsheet, RowPlug, ValuePlug )

	public :

		/// @name Plugs
		/// Null when the child is missing or of another type.
		////////////////////////////////////////////////////////////////////
		/// @{
		StringPlug *namePlug();
		const StringPlug *namePlug() const;
		BoolPlug *enabledPlug();
		const BoolPlug *enabledPlug() const;
		ValuePlug *cellsPlug();
		const ValuePlug *cellsPlug() const;
		/// @}

		/// A row with counterparts of this row's cells, and Default flags.
		PlugPtr createCounterpart( const std::string &name, Direction direction ) const override;

};

/// One column of one row, named as the column: an "enabled" switch and the
/// "value", a counterpart of the column's template plug. A value plug that
/// carries its own switch may lend it instead ("adopting" its child
/// "enabled"), so that the cell has the value plug alone.
class Spreadsheet::CellPlug : public ValuePlug
{

	public :

		/// Throws `Tavrix::Exception` when `adoptEnabledPlug` is asked for and
		/// `value` has no "enabled" `BoolPlug` child.
		CellPlug( const std::string &name, const Plug *value, bool adoptEnabledPlug = false, Direction direction = In );
		~CellPlug() override;

		KORVEL_DECLARE_NESTED_RUNTIMETYPED( Spreadsheet, CellPlug, ValuePlug )

	public :

		BoolPlug *enabledPlug();
		const BoolPlug *enabledPlug() const;

		/// The value plug, the last child, as a T; null when it is not one.
		template<typename T = ValuePlug>
		T *valuePlug() { return children().empty() ? nullptr : getChild<T>( children().size() - 1 ); }
		template<typename T = ValuePlug>
		const T *valuePlug() const { return children().empty() ? nullptr : getChild<T>( children().size() - 1 ); }

		/// A cell of the same column layout, without its values.
		PlugPtr createCounterpart( const std::string &name, Direction direction ) const override;

};

} // namespace Korvel
