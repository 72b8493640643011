#pragma once

#include "Korvel/graph/DependencyNode.h"
#include "Korvel/plugs/NumericPlug.h"
#include "Korvel/plugs/StringPlug.h"

namespace Korvel
{

/// A node placed on a connection to route it through the graph. After
/// `setup`, its "out" plug takes its value from its "in" plug through a
/// connection, so the dot computes nothing; its plugs lie on opposite sides
/// of the node, mirroring the nodule section of the plug it was made for, so
/// that a connection enters on one side and leaves on the other.
class Dot : public DependencyNode
{

	public :

		explicit Dot( const std::string &name = defaultName<Dot>() );
		~Dot() override;

		KORVEL_DECLARE_RUNTIMETYPED( Dot, DependencyNode )

	public :

		/// @name Plugs
		////////////////////////////////////////////////////////////////////
		/// @{
		/// How the user interface labels the dot, from 0 to 3; the library
		/// gives the values no meaning of its own.
		IntPlug *labelTypePlug();
		const IntPlug *labelTypePlug() const;
		StringPlug *labelPlug();
		const StringPlug *labelPlug() const;
		/// @}

		/// Gives the dot an "in" and an "out" plug made for `plug`: of the
		/// type, flags and children of `plug`'s input when it has one, of
		/// `plug` itself otherwise, serialisable, with the colours of `plug`
		/// and a nodule section each when one is found on the plug they are
		/// made from or on a plug above it. "in" becomes the input of "out".
		/// A second call replaces both plugs. Undoable.
		void setup( const Plug *plug );

		/// "in" for "out"; otherwise what the base class answers.
		Plug *correspondingInput( const Plug *output ) override;
		const Plug *correspondingInput( const Plug *output ) const override;

		/// "out" takes its value through a connection: nothing is reported
		/// beyond what the base class reports.
		void affects( const Plug *input, AffectedPlugsContainer &outputs ) const override;

	private :

		static size_t g_firstPlugIndex;

};

TAVRIX_DECLARE_PTR( Dot )

} // namespace Korvel
