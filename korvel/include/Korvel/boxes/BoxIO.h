#pragma once

#include "Korvel/graph/Node.h"
#include "Korvel/graph/Plug.h"

#include "boost/signals2/connection.hpp"

namespace Korvel
{

class Box;
class StringPlug;
class Switch;
template<typename T> class TypedPlug;
using BoolPlug = TypedPlug<bool>;

/// The common base of the box input and output nodes, which make the plugs
/// of a box visible to the nodes inside it. Each owns a promotable plug that
/// is promoted onto its box ("__in", an input, for a box input node; "__out",
/// an output, for a box output node) and an inner plug that the nodes inside
/// connect to ("out" and "in" respectively). A box input node passes the box
/// plug through "__in" to "out"; a box output node passes "in" to "__out",
/// through a switch that delivers its "passThrough" instead while the box is
/// disabled.
///
/// The "name" plug and the name of the promoted plug follow each other. A
/// node whose promoted plug is deleted removes itself from the box, and a
/// node that leaves its box takes its promoted plug with it, unless the
/// box's child nodes are read-only. The node computes nothing: values pass
/// through connections only.
class BoxIO : public Node
{

	public :

		BoxIO( Plug::Direction direction, const std::string &name = defaultName<BoxIO>() );
		~BoxIO() override;

		KORVEL_DECLARE_RUNTIMETYPED( BoxIO, Node )

	public :

		/// The name of the promoted plug: "in" or "out" to begin with.
		StringPlug *namePlug();
		const StringPlug *namePlug() const;

		/// In for a box input node, Out for a box output node.
		Plug::Direction direction() const { return m_direction; }

		/// Makes the promotable and inner plugs as counterparts of `plug`,
		/// with `plug`'s metadata on the promotable one and its nodule
		/// section mirrored onto the inner one, and, for a box output node,
		/// the pass-through. Inside a box (and unless a script is being
		/// executed, which makes the box plug itself) promotes the
		/// promotable plug under the name that "name" holds. Throws
		/// `Tavrix::Exception` "Plugs already set up" for a second call,
		/// before changing anything.
		void setup( const Plug *plug );

		/// @name Internal plugs
		/// Each is found by name, and is null when missing or of another
		/// type.
		////////////////////////////////////////////////////////////////////
		//@{
		/// "__in" for a box input node, "in" for a box output node.
		const Tavrix::InternedString &inPlugName() const;
		/// "out" for a box input node, "__out" for a box output node.
		const Tavrix::InternedString &outPlugName() const;
		Plug *inPlugInternal();
		const Plug *inPlugInternal() const;
		Plug *outPlugInternal();
		const Plug *outPlugInternal() const;
		Plug *passThroughPlugInternal();
		const Plug *passThroughPlugInternal() const;
		BoolPlug *enabledPlugInternal();
		const BoolPlug *enabledPlugInternal() const;
		Switch *switchInternal();
		const Switch *switchInternal() const;
		//@}

		/// The box plug that the promotable plug is promoted to: the input
		/// of "__in" (when it is a T), or the first output of "__out". Null
		/// while there is none.
		template<typename T = Plug>
		T *promotedPlug();
		template<typename T = Plug>
		const T *promotedPlug() const;

		/// @name Insertion
		/// Placing box input and output nodes on the connections of a box.
		/// Whether a plug is drawn as a connection point (has a nodule) is
		/// read from its "nodule:type" metadata and that of the plugs above
		/// it. None of these opens an undo scope of its own.
		////////////////////////////////////////////////////////////////////
		//@{
		/// Promotes a plug of a node inside a box through a new box input
		/// or output node when the plug has a nodule, and returns the box
		/// plug made; otherwise promotes it directly (`PlugAlgo::promote`).
		/// An input that could not be re-routed without losing its own
		/// input (it, or an input below it, has one or takes none) is
		/// promoted directly too, so that promotion refuses it with its
		/// reason and nothing is made.
		static Plug *promote( Plug *plug );
		/// Whether `insert` would place a node: some plug of the box is
		/// connected straight to a plug with a nodule of a node inside that
		/// is not a box input or output node.
		static bool canInsert( const Box *box );
		/// Puts a box input node between each input of the box and the
		/// plugs with nodules that it feeds directly, and a box output node
		/// between each output of the box and the plug with a nodule that
		/// feeds it directly.
		static void insert( Box *box );
		//@}

	protected :

		/// Leaving a box (unless its child nodes are read-only) unpromotes
		/// the promotable plug, which removes the box plug.
		void parentChanging( GraphComponent *newParent ) override;
		/// Follows the input changes of the new box's plugs.
		void parentChanged( GraphComponent *oldParent ) override;

	private :

		/// Adds "passThrough", "enabled" and the switch "__switch" that
		/// chooses between "passThrough" and "in" for "__out".
		void setupPassThrough();
		/// Feeds "enabled" from the box's "enabled", making that first when
		/// the box has none.
		void setupBoxEnabledPlug();
		void setupPromotedPlug();

		void plugSet( Plug *plug );
		void plugInputChanged( Plug *plug );
		void promotedPlugNameChanged( GraphComponent *component );
		void promotedPlugParentChanged( GraphComponent *component, GraphComponent *oldParent );

		Plug::Direction m_direction;
		boost::signals2::scoped_connection m_promotedPlugNameChangedConnection;
		boost::signals2::scoped_connection m_promotedPlugParentChangedConnection;
		/// To the input changes of the plugs of the box the node is in: kept
		/// here, so that leaving the box breaks exactly this connection.
		boost::signals2::scoped_connection m_boxPlugInputChangedConnection;

		static size_t g_firstPlugIndex;

};

TAVRIX_DECLARE_PTR( BoxIO )

template<typename T>
T *BoxIO::promotedPlug()
{
	return const_cast<T *>( static_cast<const BoxIO *>( this )->promotedPlug<T>() );
}

template<typename T>
const T *BoxIO::promotedPlug() const
{
	if( m_direction == Plug::In )
	{
		const Plug *in = inPlugInternal();
		return in ? in->getInput<T>() : nullptr;
	}
	const Plug *out = outPlugInternal();
	if( !out || out->outputs().empty() )
	{
		return nullptr;
	}
	return dynamic_cast<const T *>( out->outputs().front() );
}

} // namespace Korvel
