#pragma once

#include "Korvel/graph/GraphComponent.h"

#include <string>

namespace Korvel
{

namespace Detail
{

/// The run-time type id and type name of one kind of container, given by a
/// specialisation beside the alias that names it.
template<typename Base, typename T>
struct ContainerTraits;

} // namespace Detail

/// A component of type `Base` that holds children of type `T` only, and
/// nothing else: the application's "scripts" holds script nodes this way.
/// Each instantiation has its own type id and type name, from
/// `Detail::ContainerTraits`, and is not entered in the type registry.
template<typename Base, typename T>
class Container : public Base
{

	public :

		explicit Container( const std::string &name = GraphComponent::defaultName<Container>() );
		~Container() override;

		TAVRIX_DECLARE_RUNTIMETYPED( Container, ( Detail::ContainerTraits<Base, T>::typeId ), ( Detail::ContainerTraits<Base, T>::typeName ), Base )

	public :

		using TypedClass = Container;

		/// Accepts only instances of `T`.
		bool acceptsChild( const GraphComponent *potentialChild ) const override;

};

template<typename Base, typename T>
Container<Base, T>::Container( const std::string &name )
	:	Base( name )
{
}

template<typename Base, typename T>
Container<Base, T>::~Container()
{
}

template<typename Base, typename T>
bool Container<Base, T>::acceptsChild( const GraphComponent *potentialChild ) const
{
	return Base::acceptsChild( potentialChild ) && potentialChild->isInstanceOf( T::staticTypeId() );
}

} // namespace Korvel
