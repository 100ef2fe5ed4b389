<?xml version="1.0"?>
<Quenor.Billboard>
  <Names><fr Name="Arbre"/><en Name="Tree"/></Names>
  <Preview Name="tree.tga"/>
  <Cutout_colors color1="0:0:255"/>
  <Metric_size value="600"/>
  <Behavior Name="uniface"/>
  <Textures><Texture><Image Name="tree.tga"/></Texture></Textures>
</Quenor.Billboard>
