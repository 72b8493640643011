#pragma once

#include "Korvel/graph/Plug.h"

#include "boost/signals2/connection.hpp"

#include <cstddef>
#include <limits>

namespace Korvel
{

/// A variable-length list of like plugs, the elements, for nodes that take
/// any number of inputs of one kind. Every element is a copy of the first
/// one, the prototype, made by its `createCounterpart`, and the list stays
/// between a minimum and a maximum length. The array itself holds no value;
/// its elements do.
///
/// With `resizeWhenInputsChange` on, the array follows the connections made
/// to its elements once it belongs to a node: connecting the last element
/// (or any plug inside it) appends a free element, so that one is always on
/// offer at the end, and disconnecting trims the trailing free elements back
/// to one. These growths and trims are ordinary undoable child edits, made
/// in the undo scope of the connection that caused them; undo and redo
/// replay them rather than resizing again.
///
/// An element is free when neither it nor any plug below it has an input.
class ArrayPlug : public Plug
{

	public :

		/// `element` becomes the first element and the prototype; further
		/// copies of it are added up to `minSize`, each named after it and
		/// made unique ("in", "in1", "in2"), each taking its colours. The
		/// element's `Dynamic` flag is made the array's. A `minSize` of 0
		/// counts as 1, and a `maxSize` below `minSize` as `minSize`.
		///
		/// With no element the array starts empty, to be filled by its
		/// owner; until it has a first element it cannot grow.
		explicit ArrayPlug(
			const std::string &name = defaultName<ArrayPlug>(),
			Direction direction = In,
			PlugPtr element = nullptr,
			size_t minSize = 1,
			size_t maxSize = std::numeric_limits<size_t>::max(),
			unsigned flags = Default,
			bool resizeWhenInputsChange = true
		);
		~ArrayPlug() override;

		KORVEL_DECLARE_RUNTIMETYPED( ArrayPlug, Plug )

	public :

		/// Once there is a first element, only plugs of exactly its type.
		bool acceptsChild( const GraphComponent *potentialChild ) const override;
		/// Only another array, or null.
		bool acceptsInput( const Plug *input ) const override;
		/// Connects the elements pairwise, without resizing the array for
		/// the element connections this makes or breaks.
		void setInput( PlugPtr input ) override;
		/// An array of the same sizes, flags and option, with counterparts
		/// of the current elements (same names, the requested direction).
		/// Colours are not copied.
		PlugPtr createCounterpart( const std::string &name, Direction direction ) const override;

		size_t minSize() const { return m_minSize; }
		size_t maxSize() const { return m_maxSize; }
		bool resizeWhenInputsChange() const { return m_resizeWhenInputsChange; }

		/// Adds copies of the first element, or removes elements from the end,
		/// until there are `size` elements; undoable. Throws
		/// `Tavrix::Exception` "Invalid size" for a size outside
		/// [`minSize`, `maxSize`], and, for an array that has no element to
		/// copy, an exception naming the array; either way nothing changes.
		void resize( size_t size );
		/// The element that a new connection should go to: the last element
		/// when it is free, otherwise a new copy of the first element added
		/// at the end. Null, changing nothing, when the last element is
		/// taken and the array is at `maxSize`, and when the array has no
		/// element at all.
		Plug *next();

	protected :

		/// Follows the input changes of the node the array now belongs to,
		/// when `resizeWhenInputsChange` is on. Outside a node, the previous
		/// connection stays.
		void parentChanged( GraphComponent *oldParent ) override;

	private :

		/// The slot for the node's `plugInputChangedSignal`.
		void inputChanged( Plug *plug );

		/// Adds a copy of the first element at the end; there must be one.
		Plug *addElement();
		/// Removes the last element, without reacting to the disconnections
		/// that the removal itself makes.
		void removeLastElement();

		size_t m_minSize;
		size_t m_maxSize;
		bool m_resizeWhenInputsChange;
		boost::signals2::scoped_connection m_inputChangedConnection;

};

TAVRIX_DECLARE_PTR( ArrayPlug )

} // namespace Korvel
