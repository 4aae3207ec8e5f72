// The order and archive stores join this library; the target exists so that the layers above can link it.
