<?xml version="1.0" encoding="UTF-8"?>
<Quenor.Billboard>
  <Names>
    <en Name="Tree"/>
    <fr Name="Arbre"/>
  </Names>
  <Preview Name="billboard_tree_prw.tga"/>
  <Cutout_colors color1="255:0:255"/>
  <Metric_size value="500"/>
  <Behavior Name="multifaces"/>
  <Number_of_faces value="3"/>
  <Textures>
    <Texture>
      <Image Name="billboard_tree.tga"/>
    </Texture>
  </Textures>
</Quenor.Billboard>
